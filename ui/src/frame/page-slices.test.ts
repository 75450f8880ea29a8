import { describe, expect, it } from 'vitest';
import { runAtOnce, runInSlices } from './page-slices';

// Steps that each take about `stepMs` of the thread, answering how many ran.
function* busySteps(count: number, stepMs: number): Generator<void, number> {
  for (let step = 0; step < count; step += 1) {
    const until = performance.now() + stepMs;
    while (performance.now() < until) {
      // The step's work.
    }
    yield;
  }
  return count;
}

describe('slices of a long computation', () => {
  it('answers what the steps answer, sliced or at once', async () => {
    expect(await runInSlices(busySteps(10, 0))).toBe(10);
    expect(runAtOnce(busySteps(10, 0))).toBe(10);
  });

  it('lets the page run between slices', async () => {
    const gaps: number[] = [];
    let ticking = true;
    const tick = () => {
      gaps.push(performance.now());
      if (ticking) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const answer = await runInSlices(busySteps(40, 5), { sliceMs: 20 });
    const ticks = gaps.length;
    ticking = false;
    expect(answer).toBe(40);
    // 200 ms of steps in slices of 20: the timer ran between them, not only after the run.
    expect(ticks).toBeGreaterThanOrEqual(4);
  });

  it('stops when its signal aborts', async () => {
    const controller = new AbortController();
    let ran = 0;
    function* steps(): Generator<void, string> {
      for (;;) {
        ran += 1;
        if (ran === 3) controller.abort();
        yield;
      }
    }
    expect(await runInSlices(steps(), { signal: controller.signal })).toBeNull();
    expect(ran).toBe(3);
  });
});
