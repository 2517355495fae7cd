import { useEffect, useRef } from "react";
import type { PageState } from "./pageStore";

// The control the user pressed last, which a status line must not push away.
let lastPressed: Element | null = null;
if (typeof document !== "undefined") {
  document.addEventListener("pointerdown", (e) => (lastPressed = e.target instanceof Element ? e.target : null), true);
}

// Brings a status line that lies below the step's view up into it: only as
// far as needed, and never so far that the step's heading or the control
// just pressed leaves the view.
export function revealLine(line: HTMLElement): void {
  const area = line.closest<HTMLElement>(".modern-panel-scroll");
  if (!area) return;
  const view = area.getBoundingClientRect();
  // the area's inner spacing at the top is where its content rests unscrolled
  const top = view.top + parseFloat(getComputedStyle(area).paddingTop || "0");
  const below = line.getBoundingClientRect().bottom - view.bottom;
  if (below <= 0) return;
  const kept = [area.querySelector(".step-title, [role=tablist]"), lastPressed, document.activeElement];
  let room = below;
  for (const element of kept) {
    if (element && element !== document.body && area.contains(element)) {
      room = Math.min(room, element.getBoundingClientRect().top - top);
    }
  }
  if (room > 0) area.scrollTop += room;
}

// The status line under every step: the error line and the success line.
// The page announces them from regions of its own, which stay across steps.
export function Feedback({ state }: { state: Pick<PageState, "errorText" | "successText"> }) {
  const box = useRef<HTMLDivElement>(null);
  const shown = Boolean(state.errorText || state.successText);
  useEffect(() => {
    if (shown && box.current) revealLine(box.current);
  }, [shown, state.errorText, state.successText]);
  if (!shown) return <div className="inline-feedback-container" />;
  return (
    <div ref={box} className="inline-feedback-container" style={{ flexDirection: "column", gap: 4 }}>
      {state.errorText && (
        <div className="inline-error-message" data-testid="error-line">
          {state.errorText}
        </div>
      )}
      {state.successText && (
        <div className="inline-success-message" data-testid="success-line">
          {state.successText}
        </div>
      )}
    </div>
  );
}
