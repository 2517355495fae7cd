// Reading typed dates and the dates of the quick chips.
import dayjs from "dayjs";

// Tried in this order; the first that gives a valid date wins.
export const typedDateFormats = ["MM/DD/YYYY", "YYYY-MM-DD", "M/D/YYYY", "MM-DD-YYYY"];

// "YYYY-MM-DD" for a text the lenient reader understands, else null.
export function readTypedDate(text: string): string | null {
  if (text.trim() === "") return null;
  const d = dayjs(text, typedDateFormats);
  return d.isValid() ? d.format("YYYY-MM-DD") : null;
}

// The field's text for a stored value.
export function shownDate(value: string): string {
  if (!value) return "";
  const d = dayjs(value, "YYYY-MM-DD");
  return d.isValid() ? d.format("MM/DD/YYYY") : "";
}

// The calendar date in UTC of a moment.
export function utcDate(moment: Date): string {
  return moment.toISOString().slice(0, 10);
}

export type QuickDateKey = "yesterday" | "today" | "tomorrow" | "nextWeek" | "nextMonth";

// Moves on the local calendar; each value is then the UTC date of the moved
// moment.
export function quickDates(now: Date): Record<QuickDateKey, string> {
  const movedDays = (days: number) => {
    const d = new Date(now.getTime());
    d.setDate(d.getDate() + days);
    return utcDate(d);
  };
  const nextMonth = new Date(now.getTime());
  nextMonth.setMonth(nextMonth.getMonth() + 1);
  return {
    yesterday: movedDays(-1),
    today: utcDate(now),
    tomorrow: movedDays(1),
    nextWeek: movedDays(7),
    nextMonth: utcDate(nextMonth),
  };
}
