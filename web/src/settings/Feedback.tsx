import type { PageState } from "./settingsController";

// The status line under every step: the error line and the success line.
export function Feedback({ state }: { state: PageState }) {
  if (!state.errorText && !state.successText) return <div className="inline-feedback-container" />;
  return (
    <div className="inline-feedback-container" style={{ flexDirection: "column", gap: 4 }}>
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
