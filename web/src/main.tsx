// Boot of both windows. The shared quick-add script comes first so that its
// own start-up (date parsing, translations) runs before anything here.
import { QuickAddPromptPage } from "./quickadd/QuickAddPromptPage";
import "./styles/index.css";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { SettingsRoot } from "./app/SettingsRoot";
import { WindowShowWrapper } from "./app/WindowShowWrapper";
import { installDragRegions } from "./shell/dragRegions";
import { followVisibility } from "./shell/hiddenMotion";
import { applyStoredTheme } from "./shell/storageKeys";

function readStorage(): Pick<Storage, "getItem"> {
  try {
    return window.localStorage;
  } catch {
    return { getItem: () => null };
  }
}

applyStoredTheme(readStorage(), document.documentElement);
installDragRegions(document, () => window.__TALLYJOT__?.currentWindow);
followVisibility(document);

const windowParam = new URLSearchParams(window.location.search).get("window");
const shell = window.__TALLYJOT__;
console.log("tallyjot start:", {
  shellPresent: Boolean(shell),
  shellMembers: shell ? Object.keys(shell) : [],
  mode: import.meta.env.MODE,
  window: windowParam,
  href: window.location.href,
});

const role = windowParam === "quick-add" ? "quick-add" : "settings";
createRoot(document.getElementById("root")!).render(
  <ErrorBoundary>
    <WindowShowWrapper role={role}>{role === "quick-add" ? <QuickAddPromptPage /> : <SettingsRoot />}</WindowShowWrapper>
  </ErrorBoundary>,
);
