// Whether the sidebar is open (every start) or collapsed to its strip of icons.
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useState } from 'react';

interface SidebarValue {
  open: boolean;
  toggle(): void;
}

const SidebarContext = createContext<SidebarValue>({ open: true, toggle: () => {} });

export function SidebarProvider({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(true);
  const toggle = useCallback(() => setOpen((shown) => !shown), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'b') {
        event.preventDefault();
        toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggle]);
  const value = useMemo(() => ({ open, toggle }), [open, toggle]);
  return <SidebarContext.Provider value={value}>{children}</SidebarContext.Provider>;
}

export function useSidebar(): SidebarValue {
  return useContext(SidebarContext);
}
