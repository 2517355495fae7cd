import { useEffect, useRef } from "react";
import type { PageState } from "./settingsController";

// The status line under every step: the error line and the success line.
// A line that appears is scrolled into the step's view, so the answer to what
// the user did is never left below the fold.
export function Feedback({ state }: { state: PageState }) {
  const box = useRef<HTMLDivElement>(null);
  const shown = Boolean(state.errorText || state.successText);
  useEffect(() => {
    if (shown) box.current?.scrollIntoView?.({ block: "nearest" });
  }, [shown, state.errorText, state.successText]);
  if (!shown) return <div className="inline-feedback-container" />;
  return (
    <div ref={box} className="inline-feedback-container" style={{ flexDirection: "column", gap: 4 }}>
      {state.errorText && (
        <div className="inline-error-message" role="alert" data-testid="error-line">
          {state.errorText}
        </div>
      )}
      {state.successText && (
        <div className="inline-success-message" role="status" data-testid="success-line">
          {state.successText}
        </div>
      )}
    </div>
  );
}
