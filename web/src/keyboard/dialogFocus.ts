// A modal dialog's keyboard focus: it moves into the dialog when it opens,
// Tab and Shift+Tab go round its controls only, and on closing the focus goes
// back to where it was (or to `returnTo` when that is given).
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const focusable =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)].filter((e) => e.getClientRects().length > 0);
}

export function useDialogFocus(open: boolean, dialog: RefObject<HTMLElement | null>, returnTo?: () => HTMLElement | null | undefined) {
  const before = useRef<HTMLElement | null>(null);
  const back = useRef(returnTo);
  useLayoutEffect(() => {
    back.current = returnTo;
  });
  useEffect(() => {
    if (!open) return;
    before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const enter = () => {
      const root = dialog.current;
      if (root && !root.contains(document.activeElement)) (focusableIn(root)[0] ?? root).focus();
    };
    enter();
    // the dialog may come a frame later (an entrance animation)
    const timer = setTimeout(enter, 0);
    const onKey = (event: KeyboardEvent) => {
      const root = dialog.current;
      if (event.key !== "Tab" || !root) return;
      const list = focusableIn(root);
      if (list.length === 0) {
        event.preventDefault();
        return;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      const to = event.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at === list.length - 1 || at < 0 ? 0 : at + 1;
      event.preventDefault();
      list[to]!.focus();
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("keydown", onKey, true);
      const target = back.current?.() ?? before.current;
      // after the closing render, when the control to return to exists
      setTimeout(() => {
        const to = back.current?.() ?? target;
        if (to?.isConnected) to.focus();
      }, 0);
    };
  }, [open, dialog]);
}
