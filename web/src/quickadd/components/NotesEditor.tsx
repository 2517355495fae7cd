// A line-per-block notes editor: the active line is a plain field, every other
// line shows its preview.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { renderNotesLineHtml } from "../../notion/payload";

export interface NotesEditorProps {
  value: string;
  onChange(text: string): void;
  onSubmit(): void;
  placeholder?: string;
  submitHint?: string;
  autoFocus?: boolean;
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
}: NotesEditorProps) {
  const [lines, setLines] = useState(() => splitLines(value));
  const [active, setActive] = useState(() => splitLines(value).length - 1);
  const inputRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(false);

  // A value from outside that differs from the lines replaces them.
  useEffect(() => {
    if (value !== lines.join("\n")) {
      const next = splitLines(value);
      setLines(next);
      setActive((a) => Math.min(a, next.length - 1));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      if (!autoFocus) return;
    }
    const input = inputRef.current;
    if (!input) return;
    input.focus();
    const end = input.value.length;
    input.setSelectionRange(end, end);
  }, [active, autoFocus]);

  const report = (next: string[], nextActive: number) => {
    setLines(next);
    setActive(nextActive);
    onChange(next.join("\n"));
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
            style={{
              ...lineFont,
              display: "block",
              width: "100%",
              minHeight: 28,
              padding: 0,
              margin: 0,
              border: "none",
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
