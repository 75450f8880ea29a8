// A part of a view measured by React's Profiler when the suite asks for it (`onRender`),
// else rendered as it is.
import { Profiler, type ProfilerOnRenderCallback, type ReactNode } from 'react';

export function Measured({ id, onRender, children }: { id: string; onRender?: ProfilerOnRenderCallback; children: ReactNode }) {
  return onRender ? (
    <Profiler id={id} onRender={onRender}>
      {children}
    </Profiler>
  ) : (
    children
  );
}
