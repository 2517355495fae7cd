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
  // a paste of text at the selection [from, to) of the active line
  const paste = (text: string, from: number, to = from) =>
    act(() => {
      input().setSelectionRange(from, to);
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "clipboardData", { value: { getData: (kind: string) => (kind === "text/plain" ? text : "") } });
      input().dispatchEvent(event);
    });
  const lines = () => [...host.querySelector('[data-testid="notes-editor"]')!.children].slice(0, -1);
  return { reported, onSubmit, input, key, type, paste, lines, value: () => value };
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

  // line before, caret or selection, pasted text; then the notes, the
  // active line's text and the caret in it
  it.each<[string, string, [number, number], string, string, string, number]>([
    ["in the middle of a line", "ab", [1, 1], "x\ny\nz", "ax\ny\nzb", "zb", 1],
    ["over a selection", "abcd", [1, 3], "x\ny", "ax\nyd", "yd", 1],
    ["with Windows and old Mac line ends", "", [0, 0], "a\r\nb\rc", "a\nb\nc", "c", 1],
    ["ending in a line break", "ab", [2, 2], "x\n", "abx\n", "", 0],
  ])("splits a paste with line breaks %s into lines", (_, before, [from, to], text, notes, activeText, caret) => {
    const e = editor(before);
    e.paste(text, from, to);
    expect(e.value()).toBe(notes);
    expect(e.input().value).toBe(activeText);
    expect([e.input().selectionStart, document.activeElement]).toEqual([caret, e.input()]);
  });

  it("leaves a paste without line breaks to the field", () => {
    const e = editor("ab");
    e.paste("x y", 1);
    expect(e.reported).toEqual([]);
  });

  it("takes a new value from outside", () => {
    const e = editor("a");
    act(() => root.render(<NotesEditor value={"x\ny\nz"} onChange={() => {}} onSubmit={() => {}} />));
    expect(e.lines()).toHaveLength(3);
  });
});
