import { Suspense, useEffect, useState } from "react";
import { LandingPage } from "../landing/LandingPage";
import { SettingsPage } from "../settings/SettingsPage";
import { invokeCommand } from "../shell/invokeCommand";
import { decideView, type AppView } from "./setupDecision";
import { currentWindow, showAndFocus } from "./windowControl";

function LoadingPanel() {
  return <div data-testid="app-loading" style={{ minHeight: "100vh", background: "var(--bg-primary, #ffffff)" }} />;
}

// The settings role's root: the overview once setup is complete, else the
// landing page in a window that shows itself.
export function App() {
  const [view, setView] = useState<AppView>("loading");

  useEffect(() => {
    let active = true;
    void decideView(invokeCommand).then(async (decided) => {
      if (!active) return;
      setView(decided);
      if (decided === "landing") {
        try {
          await showAndFocus(currentWindow(), true);
        } catch (error) {
          console.warn("Could not get/focus main window:", error);
        }
      }
    });
    return () => {
      active = false;
    };
  }, []);

  if (view === "loading") return <LoadingPanel />;
  return <Suspense fallback={<LoadingPanel />}>{view === "settings" ? <SettingsPage /> : <LandingPage />}</Suspense>;
}
