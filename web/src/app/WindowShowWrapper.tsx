import { useEffect, type ReactNode } from "react";
import { invokeCommand } from "../shell/invokeCommand";
import { currentWindow, showAndFocus } from "./windowControl";

export type PageRole = "quick-add" | "settings";

export const showDelayMs = 50;

// The window is created hidden; shows it once the page has rendered, unless
// the settings window belongs in the background.
export async function showWindowForRole(role: PageRole): Promise<void> {
  if (role === "settings") {
    let complete = false;
    try {
      complete = (await invokeCommand("is_setup_completed")) === true;
    } catch {
      complete = false;
    }
    if (complete) return;
  }
  try {
    await showAndFocus(currentWindow(), false);
    console.log("Window shown successfully after render");
  } catch (error) {
    console.warn("Could not show window (may already be visible):", error);
  }
}

export function WindowShowWrapper({ role, children }: { role: PageRole; children: ReactNode }) {
  useEffect(() => {
    const timer = setTimeout(() => void showWindowForRole(role), showDelayMs);
    return () => clearTimeout(timer);
  }, [role]);
  return <>{children}</>;
}
