import "./startup";
import { useTranslation } from "react-i18next";
import { TranslationProvider } from "../i18n/TranslationProvider";
import { invokeCommand } from "../shell/invokeCommand";

// Stand-in for the quick-add form until the prompts are built: a panel that
// says so and closes its window.
function QuickAddPlaceholder() {
  const { t } = useTranslation();
  const close = () => {
    invokeCommand("close_quick_add_window").catch((error: unknown) => {
      console.error("Could not close the quick add window:", error);
    });
  };
  return (
    <div
      data-testid="quick-add-placeholder"
      style={{
        height: "100vh",
        borderRadius: 12,
        background: "var(--bg-primary)",
        color: "var(--text-primary)",
        border: "1px solid var(--border-color)",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 12,
        padding: 24,
      }}
    >
      <strong style={{ fontSize: 18 }}>tallyjot</strong>
      <span style={{ color: "var(--text-secondary)", fontSize: 14 }}>The quick-add form is not part of this build yet.</span>
      <button type="button" className="glass-button-outlined" onClick={close}>
        {t("settings.close")}
      </button>
    </div>
  );
}

export function QuickAddPromptPage() {
  return (
    <TranslationProvider>
      <QuickAddPlaceholder />
    </TranslationProvider>
  );
}
