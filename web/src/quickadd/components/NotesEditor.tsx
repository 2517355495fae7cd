// A line-per-block notes editor: the active line is a plain field, every other
// line shows its preview.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { renderNotesLineHtml } from "../../notion/preview";

export interface NotesEditorProps {
  value: string;
  onChange(text: string): void;
  onSubmit(): void;
  placeholder?: string;
  submitHint?: string;
  autoFocus?: boolean;
  // the field's name for screen readers, the placeholder when absent
  label?: string;
}

const splitLines = (value: string | null | undefined) => (value ? value.split("\n") : [""]);

const lineFont = { fontFamily: "Inter, sans-serif", fontSize: 16, lineHeight: 1.5 } as const;

export function NotesEditor({
  value,
  onChange,
  onSubmit,
  placeholder = "Add notes (optional)...",
  submitHint = "⌘+Enter to submit",
  autoFocus = true,
  label,
}: NotesEditorProps) {
  const [lines, setLines] = useState(() => splitLines(value));
  const [active, setActive] = useState(() => splitLines(value).length - 1);
  const inputRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(false);
  // where the caret goes on the next active line, instead of its end
  const caretAt = useRef<number | null>(null);

  // A value from outside that differs from the lines replaces them.
  const [seenValue, setSeenValue] = useState(value);
  if (value !== seenValue) {
    setSeenValue(value);
    if (value !== lines.join("\n")) {
      const next = splitLines(value);
      setLines(next);
      setActive((a) => Math.min(a, next.length - 1));
    }
  }

  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      if (!autoFocus) return;
    }
    const input = inputRef.current;
    if (!input) return;
    input.focus();
    const at = caretAt.current ?? input.value.length;
    caretAt.current = null;
    input.setSelectionRange(at, at);
  }, [active, autoFocus]);

  const report = (next: string[], nextActive: number) => {
    setLines(next);
    setActive(nextActive);
    onChange(next.join("\n"));
  };

  // Pasted text with line breaks splits at the caret: the first piece joins
  // the line, each further piece becomes a line after it, and the text after
  // the caret follows the last piece, where the caret then stands.
  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const text = e.clipboardData.getData("text/plain");
    if (!/[\r\n]/.test(text)) return;
    e.preventDefault();
    const input = e.currentTarget;
    const line = lines[active] ?? "";
    const start = input.selectionStart ?? line.length;
    const end = input.selectionEnd ?? start;
    const pieces = text.split(/\r\n|\r|\n/);
    const last = pieces.length - 1;
    pieces[0] = line.slice(0, start) + pieces[0];
    caretAt.current = pieces[last]!.length;
    pieces[last] = pieces[last] + line.slice(end);
    const next = [...lines];
    next.splice(active, 1, ...pieces);
    report(next, active + last);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      onSubmit();
    } else if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      const next = [...lines];
      next.splice(active + 1, 0, "");
      report(next, active + 1);
    } else if (e.key === "Backspace" && lines[active] === "" && active > 0) {
      e.preventDefault();
      const next = lines.filter((_, i) => i !== active);
      report(next, active - 1);
    } else if (e.key === "ArrowUp" && active > 0 && input.selectionStart === 0 && input.selectionEnd === 0) {
      e.preventDefault();
      setActive(active - 1);
    } else if (e.key === "ArrowDown" && active < lines.length - 1 && input.selectionStart === input.value.length) {
      e.preventDefault();
      setActive(active + 1);
    }
  };

  return (
    <div data-testid="notes-editor" style={{ width: "100%" }}>
      {lines.map((line, i) =>
        i === active ? (
          <input
            key={i}
            ref={inputRef}
            value={line}
            placeholder={lines.length === 1 ? placeholder : undefined}
            onChange={(e) => {
              const next = [...lines];
              next[i] = e.target.value;
              report(next, i);
            }}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            aria-label={label ?? placeholder}
            className="focus-underline"
            style={{
              ...lineFont,
              display: "block",
              width: "100%",
              minHeight: 28,
              padding: 0,
              margin: 0,
              border: "none",
              borderBottom: "1px solid transparent",
              outline: "none",
              background: "transparent",
              color: "var(--text-primary)",
            }}
          />
        ) : (
          <div
            key={i}
            className="notes-line"
            onClick={() => setActive(i)}
            style={{ ...lineFont, minHeight: line.trim() === "" ? 24 : 28, cursor: "text", borderRadius: 4, color: "var(--text-primary)" }}
            dangerouslySetInnerHTML={{ __html: renderNotesLineHtml(line) }}
          />
        ),
      )}
      {submitHint ? (
        <div style={{ fontSize: 11, color: "var(--text-tertiary)", userSelect: "none", marginTop: 6 }}>{submitHint}</div>
      ) : null}
    </div>
  );
}
