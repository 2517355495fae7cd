// Lists, menus and pickers open in a prompt. Escape closes the one opened
// last before it may close the window.
import { useEffect, useLayoutEffect, useRef } from "react";

const closers: (() => void)[] = [];

// Registers `close` for as long as `open` holds.
export function useOpenList(open: boolean, close: () => void): void {
  const latest = useRef(close);
  useLayoutEffect(() => {
    latest.current = close;
  });
  useEffect(() => {
    if (!open) return;
    const closer = () => latest.current();
    closers.push(closer);
    return () => {
      const at = closers.indexOf(closer);
      if (at >= 0) closers.splice(at, 1);
    };
  }, [open]);
}

// Closes the list opened last; false when none is open.
export function closeOpenList(): boolean {
  const closer = closers.pop();
  if (!closer) return false;
  closer();
  return true;
}
