import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NotesEditor } from "./NotesEditor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

// Renders a controlled editor and returns what it reported.
function editor(initial: string) {
  const reported: string[] = [];
  const onSubmit = vi.fn();
  let value = initial;
  const render = () =>
    root.render(
      <NotesEditor
        value={value}
        onChange={(text) => {
          value = text;
          reported.push(text);
          render();
        }}
        onSubmit={onSubmit}
      />,
    );
  act(render);
  const input = () => host.querySelector("input")!;
  const key = (k: string, init: KeyboardEventInit = {}) =>
    act(() => {
      input().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
    });
  const type = (text: string) =>
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input(), text);
      input().dispatchEvent(new Event("input", { bubbles: true }));
    });
  const lines = () => [...host.querySelector('[data-testid="notes-editor"]')!.children].slice(0, -1);
  return { reported, onSubmit, input, key, type, lines, value: () => value };
}

describe("notes editor", () => {
  it("starts with one empty active line showing the placeholder", () => {
    const e = editor("");
    expect(e.lines()).toHaveLength(1);
    expect(e.input().placeholder).toBe("Add notes (optional)...");
  });

  it("adds a line on Enter, removes an empty one on Backspace, and never removes the first", () => {
    const e = editor("");
    e.type("first");
    e.key("Enter");
    expect(e.value()).toBe("first\n");
    expect(e.input().value).toBe("");
    expect(e.input().placeholder).toBe("");
    e.key("Backspace");
    expect(e.value()).toBe("first");
    expect(e.input().value).toBe("first");
    e.type("");
    e.key("Backspace");
    expect(e.lines()).toHaveLength(1);
  });

  it("moves up only from the caret's first position and shows other lines as preview", () => {
    const e = editor("**bold**\nsecond");
    expect(e.input().value).toBe("second");
    e.input().setSelectionRange(3, 3);
    e.key("ArrowUp");
    expect(e.input().value).toBe("second");
    e.input().setSelectionRange(0, 0);
    e.key("ArrowUp");
    expect(e.input().value).toBe("**bold**");
    expect(e.lines()[1]!.innerHTML).toBe("second");
    e.key("ArrowDown");
    expect(e.input().value).toBe("second");
    expect(e.lines()[0]!.innerHTML).toBe("<strong>bold</strong>");
  });

  it("submits on Ctrl+Enter and Meta+Enter without adding a line", () => {
    const e = editor("a");
    e.key("Enter", { ctrlKey: true });
    e.key("Enter", { metaKey: true });
    expect(e.onSubmit).toHaveBeenCalledTimes(2);
    expect(e.value()).toBe("a");
  });

  it("takes a new value from outside", () => {
    const e = editor("a");
    act(() => root.render(<NotesEditor value={"x\ny\nz"} onChange={() => {}} onSubmit={() => {}} />));
    expect(e.lines()).toHaveLength(3);
  });
});
