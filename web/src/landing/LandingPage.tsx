import { useTranslation } from "react-i18next";

// Stand-in for the landing page until the setup flow is built.
export function LandingPage() {
  const { t } = useTranslation();
  return (
    <div className="app-container" data-testid="landing-placeholder">
      <div className="white-background" />
      <div className="landing-container">
        <div className="gradient-bg" />
        <div className="content">
          <div className="title-container">
            <h1 className="title">{t("landing.title")}</h1>
            <h1 className="title accent">{t("landing.titleAccent")}</h1>
            <h1 className="title">{t("landing.titleEnd")}</h1>
          </div>
          <p style={{ color: "#ffffff" }}>The setup wizard is not part of this build yet.</p>
        </div>
      </div>
    </div>
  );
}
