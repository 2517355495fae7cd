// Focuses a field with the caret after its text, where typing goes on (a
// focus call alone may leave the caret in front of a kept title).
export function focusAtEnd(field: HTMLElement | null | undefined): void {
  if (!field) return;
  field.focus();
  const text = field instanceof HTMLTextAreaElement || (field instanceof HTMLInputElement && field.type === "text");
  if (!text) return;
  const end = field.value.length;
  field.setSelectionRange(end, end);
}
