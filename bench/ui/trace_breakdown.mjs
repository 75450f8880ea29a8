// Where a page's long tasks go: a Chromium trace (devtools.timeline) read into the renderer
// main thread's tasks over `threshold` ms, each split by what ran inside it (self time by
// event name: Layout, Paint, UpdateLayoutTree, script, ...), with the layouts' object counts
// and the paints' areas.

export const traceCategories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing'];

const taskNames = new Set(['RunTask', 'ThreadControllerImpl::RunTask']);

function mainThread(events) {
  const named = events.filter((event) => event.ph === 'M' && event.name === 'thread_name' && event.args?.name === 'CrRendererMain');
  // The page's renderer is the one with the most complete events on its main thread.
  let best = null;
  let bestCount = -1;
  for (const thread of named) {
    const count = events.filter((event) => event.pid === thread.pid && event.tid === thread.tid && event.ph === 'X').length;
    if (count > bestCount) {
      best = thread;
      bestCount = count;
    }
  }
  return best;
}

// The complete events of one thread with their self times, outermost first.
function withSelfTimes(events) {
  const sorted = events.filter((event) => event.ph === 'X' && typeof event.dur === 'number').sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const stack = [];
  for (const event of sorted) {
    event.self = event.dur;
    event.tself = event.tdur;
    event.parent = null;
    while (stack.length > 0 && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= event.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent && event.ts + event.dur <= parent.ts + parent.dur) {
      parent.self -= event.dur;
      if (parent.tself !== undefined && event.tdur !== undefined) parent.tself -= event.tdur;
      event.parent = parent;
    }
    stack.push(event);
  }
  return sorted;
}

function outermost(event) {
  let at = event;
  while (at.parent) at = at.parent;
  return at;
}

// [{ duration, cpu, parts: [[name, ms]...], layouts: [...], paints: [...] }] for each task over
// `threshold` ms of wall time (or of CPU time, `measure` 'cpu').
export function longTaskBreakdown(trace, threshold = 50, measure = 'wall') {
  const events = trace.traceEvents ?? trace;
  const thread = mainThread(events);
  if (!thread) return [];
  const own = withSelfTimes(events.filter((event) => event.pid === thread.pid && event.tid === thread.tid));
  const tasks = new Map();
  for (const event of own) {
    if (event.parent === null && taskNames.has(event.name) && (measure === 'cpu' ? (event.tdur ?? event.dur) : event.dur) / 1000 > threshold) tasks.set(event, { duration: event.dur / 1000, cpu: (event.tdur ?? event.dur) / 1000, parts: new Map(), partsCpu: new Map(), layouts: [], paints: [] });
  }
  for (const event of own) {
    const task = tasks.get(outermost(event));
    if (!task) continue;
    task.parts.set(event.name, (task.parts.get(event.name) ?? 0) + event.self / 1000);
    task.partsCpu.set(event.name, (task.partsCpu.get(event.name) ?? 0) + (event.tself ?? event.self) / 1000);
    if (event.name === 'Layout') {
      const begin = event.args?.beginData ?? {};
      task.layouts.push({ ms: event.dur / 1000, dirty: begin.dirtyObjects, total: begin.totalObjects, partial: begin.partialLayout });
    }
    if (event.name === 'Paint') {
      const clip = event.args?.data?.clip;
      const size = clip ? `${Math.round(clip[2] - clip[0])}x${Math.round(clip[5] - clip[1])}` : '';
      task.paints.push({ ms: event.dur / 1000, size, layer: event.args?.data?.layerId ?? '' });
    }
  }
  return [...tasks.values()].map((task) => ({ ...task, parts: [...task.parts.entries()].filter(([, value]) => value >= 1).sort((a, b) => b[1] - a[1]), partsCpu: [...task.partsCpu.entries()].filter(([, value]) => value >= 1).sort((a, b) => b[1] - a[1]) }));
}

export function printBreakdown(title, tasks) {
  console.log(`\n${title}: ${tasks.length} tasks over 50 ms`);
  for (const task of tasks) {
    const parts = task.parts.map(([name, value]) => `${name} ${value.toFixed(0)}`).join(', ');
    const layouts = task.layouts.filter((layout) => layout.ms >= 2).map((layout) => `${layout.ms.toFixed(0)} ms ${layout.dirty}/${layout.total}${layout.partial ? ' partial' : ''}`).join('; ');
    const paints = task.paints.filter((paint) => paint.ms >= 2).map((paint) => `${paint.ms.toFixed(0)} ms ${paint.size}`).join('; ');
    const cpuParts = task.partsCpu.map(([name, value]) => `${name} ${value.toFixed(0)}`).join(', ');
    console.log(`  ${task.duration.toFixed(0)} ms: ${parts}\n    CPU ${task.cpu.toFixed(0)} ms: ${cpuParts}${layouts ? ` | layouts ${layouts}` : ''}${paints ? ` | paints ${paints}` : ''}`);
  }
}

// The main thread's top-level tasks: start (trace clock, µs), wall and thread (CPU) time in
// ms. A task's wall time over its CPU time is time the thread waited for a core (the
// machine's load) or for the compositor.
export function mainThreadTasks(trace) {
  const events = trace.traceEvents ?? trace;
  const thread = mainThread(events);
  if (!thread) return [];
  const own = withSelfTimes(events.filter((event) => event.pid === thread.pid && event.tid === thread.tid));
  return own.filter((event) => event.parent === null && taskNames.has(event.name)).map((event) => ({ ts: event.ts, wall: event.dur / 1000, cpu: (event.tdur ?? event.dur) / 1000 }));
}

// When the page marked `name` (performance.mark), on the trace's clock; null when it did not.
export function markTime(trace, name) {
  const events = trace.traceEvents ?? trace;
  const mark = events.find((event) => event.name === name && (event.cat ?? '').includes('user_timing'));
  return mark ? mark.ts : null;
}

// Self time on the page's main thread summed by event name over the whole trace (wall and
// CPU ms), the largest first: where a busy page's time goes when no single task is long.
export function selfTimeByName(trace) {
  const events = trace.traceEvents ?? trace;
  const thread = mainThread(events);
  if (!thread) return [];
  const sums = new Map();
  for (const event of withSelfTimes(events.filter((entry) => entry.pid === thread.pid && entry.tid === thread.tid))) {
    const sum = sums.get(event.name) ?? { wall: 0, cpu: 0, count: 0 };
    sum.wall += event.self / 1000;
    sum.cpu += (event.tself ?? event.self) / 1000;
    sum.count += 1;
    sums.set(event.name, sum);
  }
  return [...sums.entries()].sort((a, b) => b[1].cpu - a[1].cpu);
}
