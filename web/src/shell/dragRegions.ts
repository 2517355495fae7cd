// Frameless windows move when the user presses the primary button on an
// element marked as a drag region; controls inside such a region stay
// clickable.
import type { ShellWindow } from "./global";

export const dragRegionAttribute = "data-tallyjot-drag-region";

const notDragging = `button, a, input, select, textarea, [role="button"], [data-tallyjot-no-drag]`;

export function installDragRegions(doc: Document, currentWindow: () => ShellWindow | undefined): void {
  doc.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const decider = event.target.closest(`[${dragRegionAttribute}], ${notDragging}`);
    if (!decider || !decider.hasAttribute(dragRegionAttribute)) return;
    const win = currentWindow();
    if (!win) return;
    event.preventDefault();
    win.startDragging().catch((error: unknown) => console.warn("Could not drag the window:", error));
  });
}
