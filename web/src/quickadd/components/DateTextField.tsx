// A typed date field: reads what is typed in the page's language, reports
// "YYYY-MM-DD", the empty value when the text is emptied, or the text as
// typed when it is not a date; `refused` shows the line under it.
import { forwardRef, useEffect, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import TextField from "@mui/material/TextField";
import { readTypedDate, shownDate, typedDatePlaceholder } from "./dates";

export interface DateTextFieldProps {
  value: string;
  onChange(text: string): void;
  onNext(): void;
  accentColor: string;
  placeholder?: string;
  size?: "normal" | "small";
  fontSize?: string;
  // the line shown under the field when its text was refused
  refused?: string;
}

export const DateTextField = forwardRef<HTMLInputElement, DateTextFieldProps>(function DateTextField(
  { value, onChange, onNext, accentColor, placeholder, size = "normal", fontSize, refused },
  ref,
) {
  const { i18n } = useTranslation();
  const language = i18n.language;
  const [text, setText] = useState(() => shownDate(value, language));

  useEffect(() => {
    setText(shownDate(value, language));
  }, [value, language]);

  const read = (typed: string) => {
    const date = readTypedDate(typed, language) ?? typed;
    if (date === value) setText(shownDate(date, language));
    else onChange(date);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    read(e.currentTarget.value);
    onNext();
  };

  const small = size === "small";
  return (
    <TextField
      variant="standard"
      fullWidth
      value={text}
      placeholder={placeholder ?? typedDatePlaceholder(language)}
      inputRef={ref}
      onChange={(e) => {
        setText(e.target.value);
        read(e.target.value);
      }}
      onBlur={(e) => read(e.target.value)}
      error={refused !== undefined}
      helperText={refused}
      slotProps={{
        htmlInput: { onKeyDown, "data-testid": "date-field", "aria-invalid": refused !== undefined },
        formHelperText: { role: "alert", "data-testid": "date-refused" } as never,
      }}
      sx={{
        "& .MuiInputBase-input": {
          fontSize: fontSize ?? (small ? "0.75rem" : "0.85rem"),
          py: small ? "2px" : "4px",
          color: "var(--text-primary)",
        },
        "& .MuiInput-underline::before": { borderBottomColor: "var(--input-underline)" },
        "& .MuiInput-underline::after": { borderBottomColor: accentColor },
      }}
    />
  );
});
