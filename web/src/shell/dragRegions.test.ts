import { describe, expect, it, vi } from "vitest";
import { installDragRegions } from "./dragRegions";

describe("drag regions", () => {
  document.body.innerHTML = `
    <div data-tallyjot-drag-region id="bar">
      <span id="title">Settings</span>
      <div data-tallyjot-no-drag id="controls"><svg id="icon"></svg></div>
      <button id="close">x</button>
    </div>
    <p id="outside">text</p>`;
  const startDragging = vi.fn(() => Promise.resolve());
  installDragRegions(document, () => ({ startDragging }) as never);

  it.each([
    ["bar", 0, 1],
    ["title", 0, 1],
    ["title", 2, 0],
    ["icon", 0, 0],
    ["close", 0, 0],
    ["outside", 0, 0],
  ])("a press on #%s with button %i drags %i time(s)", (id, button, times) => {
    startDragging.mockClear();
    document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button }));
    expect(startDragging).toHaveBeenCalledTimes(times);
  });
});
