// Suites that need the platform double (fake_platform, built with the program) find it in
// ZORVANE_FAKE_PLATFORM, which ctest sets. Without it they skip and say why.
import { describe } from 'vitest';

export const fakePlatformPath: string | undefined = process.env.ZORVANE_FAKE_PLATFORM || undefined;

export const describeWithPlatformDouble: typeof describe = fakePlatformPath
  ? describe
  : (((name: string, ...rest: unknown[]) => {
      console.log(`skipped "${name}": ZORVANE_FAKE_PLATFORM does not name the built fake_platform`);
      return (describe.skip as (...args: unknown[]) => unknown)(name, ...rest);
    }) as unknown as typeof describe);
