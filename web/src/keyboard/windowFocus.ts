// When the window gains the keyboard focus (the shortcut showed it), the
// focused field takes the focus anew, so that the desktop's accessibility
// tree moves its focus from the window into the page's field.
import { useEffect } from "react";

export function useFocusAgainOnWindowFocus() {
  useEffect(() => {
    const onFocus = (event: FocusEvent) => {
      if (event.target !== window) return;
      const field = document.activeElement;
      if (!(field instanceof HTMLElement) || field === document.body) return;
      field.blur();
      field.focus({ preventScroll: true });
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);
}
