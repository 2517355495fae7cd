// Keeps the keyboard focus off the page's body: when the focused control
// goes away (removed, disabled, hidden), the focus moves to `fallback()`.
import { useEffect, useLayoutEffect, useRef } from "react";

// What acts on Enter by itself, so that a page-wide Enter must leave it be.
export const actsOnEnter =
  'button, a[href], summary, [role="button"], [role="radio"], [role="tab"], [role="switch"], [role="option"], [role="combobox"], [role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';

export function isOwnEnterTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(actsOnEnter) !== null;
}

// The first field of a part of the page, else its heading.
export function firstFieldOrHeading(root: Element): HTMLElement | null {
  const field = root.querySelector<HTMLElement>(
    'input:not([type="hidden"]):not([disabled]), textarea:not([disabled]), [role="combobox"], [role="radio"][tabindex="0"], [role="tab"][aria-selected="true"], [data-first-field]',
  );
  if (field) return field;
  const heading = root.querySelector<HTMLElement>("h1, h2, h3");
  if (heading && !heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  return heading;
}

export function useFocusKeeper(fallback: () => HTMLElement | null | undefined) {
  const latest = useRef(fallback);
  useLayoutEffect(() => {
    latest.current = fallback;
  });
  useEffect(() => {
    let pending = false;
    const check = () => {
      pending = false;
      const lost = document.activeElement === null || document.activeElement === document.body;
      if (lost && document.hasFocus()) latest.current()?.focus();
    };
    const later = () => {
      if (pending) return;
      pending = true;
      setTimeout(check, 0);
    };
    const observer = new MutationObserver(later);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "hidden"] });
    document.addEventListener("focusout", later, true);
    return () => {
      observer.disconnect();
      document.removeEventListener("focusout", later, true);
    };
  }, []);
}
