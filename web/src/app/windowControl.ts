import type { ShellWindow } from "../shell/global";

// The page's own window; throws when the shell's script interface is missing.
export function currentWindow(): ShellWindow {
  const win = window.__TALLYJOT__?.currentWindow;
  if (!win) throw new Error("The desktop shell's script interface is not available");
  return win;
}

export async function showAndFocus(win: ShellWindow, onlyWhenHidden: boolean): Promise<void> {
  if (!onlyWhenHidden || !(await win.isVisible())) await win.show();
  await win.setFocus();
}
