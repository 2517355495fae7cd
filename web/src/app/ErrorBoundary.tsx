import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  hasError: boolean;
  error: string;
}

// Shows a plain panel with a reload button when anything below fails to
// render. Styled inline so it does not depend on the theme.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { hasError: false, error: "" };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Page failed to render:", error, info.componentStack);
  }

  render() {
    if (!this.state.hasError) return this.props.children;
    return (
      <div
        role="alert"
        style={{
          padding: "20px",
          fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
          background: "#ffffff",
          color: "#333",
        }}
      >
        <h3>Something went wrong</h3>
        <p style={{ fontSize: "14px", color: "#666" }}>{this.state.error}</p>
        <button
          type="button"
          onClick={() => window.location.reload()}
          style={{
            padding: "8px 16px",
            border: "1px solid #ccc",
            borderRadius: "4px",
            cursor: "pointer",
            background: "#f5f5f5",
          }}
        >
          Reload
        </button>
      </div>
    );
  }
}
