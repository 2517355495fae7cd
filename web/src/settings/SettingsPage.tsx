import { useTranslation } from "react-i18next";

// Stand-in for the settings overview until it is built.
export function SettingsPage() {
  const { t } = useTranslation();
  return (
    <div className="modern-settings-container" data-testid="settings-placeholder">
      <div className="modern-titlebar" data-tallyjot-drag-region>
        <div className="modern-titlebar-app-title" data-tallyjot-drag-region>
          <span className="modern-titlebar-text" data-tallyjot-drag-region>{t("settings.titleEdit")}</span>
        </div>
      </div>
      <div className="modern-content-wrapper">
        <div className="modern-panel-main">
          <div className="step-content-main">
            <h2 className="step-title">{t("settings.setupComplete")}</h2>
            <p className="step-description">{t("settings.tallyjotReady")}</p>
            <p className="step-description">The settings overview is not part of this build yet.</p>
          </div>
        </div>
      </div>
    </div>
  );
}
