// Reading typed dates and the dates of the quick chips.
import dayjs from "dayjs";

// Typed dates by language, tried in this order (the first that gives a
// valid date wins), the form a date is shown back in, and the field's
// placeholder. German reads day before month.
interface TypedDateForm {
  formats: string[];
  shown: string;
  placeholder: string;
}

const englishDates: TypedDateForm = {
  formats: ["MM/DD/YYYY", "YYYY-MM-DD", "M/D/YYYY", "MM-DD-YYYY"],
  shown: "MM/DD/YYYY",
  placeholder: "MM/DD/YYYY",
};

const germanDates: TypedDateForm = {
  formats: ["DD.MM.YYYY", "D.M.YYYY", "YYYY-MM-DD"],
  shown: "DD.MM.YYYY",
  placeholder: "TT.MM.JJJJ",
};

// A language code such as "de" or "de-AT"; anything else reads as English.
const datesFor = (language: string | undefined): TypedDateForm =>
  language?.toLowerCase().split("-")[0] === "de" ? germanDates : englishDates;

export const typedDatePlaceholder = (language?: string) => datesFor(language).placeholder;

// The value a typed text stands for: "YYYY-MM-DD" for a text the lenient
// reader understands, the empty value (no date) for an emptied field, else
// null (nothing to report).
export function readTypedDate(text: string, language?: string): string | null {
  if (text.trim() === "") return "";
  const d = dayjs(text, datesFor(language).formats);
  return d.isValid() ? d.format("YYYY-MM-DD") : null;
}

// The field's text for a stored value.
export function shownDate(value: string, language?: string): string {
  if (!value) return "";
  const d = dayjs(value, "YYYY-MM-DD");
  return d.isValid() ? d.format(datesFor(language).shown) : "";
}

// The date the user's calendar shows at a moment, "YYYY-MM-DD".
export function localDate(moment: Date): string {
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

export type QuickDateKey = "yesterday" | "today" | "tomorrow" | "nextWeek" | "nextMonth";

// Moves on the local calendar. Noon keeps a daylight-saving change from
// pushing a moved day across midnight.
export function quickDates(now: Date): Record<QuickDateKey, string> {
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  const day = (months: number, days: number) => localDate(new Date(y, m + months, d + days, 12));
  return {
    yesterday: day(0, -1),
    today: day(0, 0),
    tomorrow: day(0, 1),
    nextWeek: day(0, 7),
    nextMonth: day(1, 0),
  };
}
