// Boot of both windows. The shared quick-add script comes first so that its
// own start-up (date parsing, translations) runs before anything here.
import { QuickAddPromptPage } from "./quickadd/QuickAddPromptPage";
import "./styles/index.css";
import { Suspense } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./app/ErrorBoundary";
import type * as SettingsPart from "./app/SettingsRoot";
import { WindowShowWrapper } from "./app/WindowShowWrapper";
import { installDragRegions } from "./shell/dragRegions";
import { part, usePart } from "./shell/parts";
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

// The settings role is a part of its own, which the prompt never loads.
const settingsPart = part<typeof SettingsPart>("SettingsRoot");
if (role === "settings") void settingsPart.preload().catch(() => {});
function Settings() {
  const { SettingsRoot } = usePart(settingsPart);
  return <SettingsRoot />;
}

// The window is shown once its page is there: the wrapper mounts with it.
createRoot(document.getElementById("root")!).render(
  <ErrorBoundary>
    <Suspense fallback={null}>
      <WindowShowWrapper role={role}>{role === "quick-add" ? <QuickAddPromptPage /> : <Settings />}</WindowShowWrapper>
    </Suspense>
  </ErrorBoundary>,
);
