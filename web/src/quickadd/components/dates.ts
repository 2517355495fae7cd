// Reading typed dates and the dates of the quick chips.

// Typed dates by language: the order of day and month, the form a date is
// shown back in, and the field's placeholder. ISO dates (2026-12-24) are read
// in every language.
interface TypedDateForm {
  dayFirst: boolean;
  shown: (year: string, month: string, day: string) => string;
  placeholder: string;
}

const englishDates: TypedDateForm = {
  dayFirst: false,
  shown: (y, m, d) => `${m}/${d}/${y}`,
  placeholder: "MM/DD/YYYY",
};

const germanDates: TypedDateForm = {
  dayFirst: true,
  shown: (y, m, d) => `${d}.${m}.${y}`,
  placeholder: "TT.MM.JJJJ",
};

// A language code such as "de" or "de-AT"; anything else reads as English.
const datesFor = (language: string | undefined): TypedDateForm =>
  language?.toLowerCase().split("-")[0] === "de" ? germanDates : englishDates;

export const typedDatePlaceholder = (language?: string) => datesFor(language).placeholder;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

// "YYYY-MM-DD" when the numbers make a day of the calendar, else null.
function calendarDate(year: number, month: number, day: number): string | null {
  if (year < 1 || month < 1 || month > 12 || day < 1) return null;
  const last = new Date(Date.UTC(2000, month, 0)).getUTCDate();
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  if (day > (month === 2 ? (leap ? 29 : 28) : last)) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

const isoForm = /^(\d{4})-(\d{1,2})-(\d{1,2})$/;
// Day and month of one or two digits and a year of four, by one separator
// used twice; blanks may follow a separator ("24. 12. 2026").
const localForm = /^(\d{1,2})\s*([./-])\s*(\d{1,2})\s*\2\s*(\d{4})$/;

// A stored value that is a real "YYYY-MM-DD" date.
export function isIsoDate(value: string): boolean {
  const m = isoForm.exec(value);
  return m !== null && value.length === 10 && calendarDate(Number(m[1]), Number(m[2]), Number(m[3])) === value;
}

// The value a typed text stands for: "YYYY-MM-DD" for a real date written in
// the language's order or in ISO form, the empty value (no date) for an
// emptied field, else null: not a date.
export function readTypedDate(text: string, language?: string): string | null {
  const typed = text.trim();
  if (typed === "") return "";
  const iso = isoForm.exec(typed);
  if (iso) return calendarDate(Number(iso[1]), Number(iso[2]), Number(iso[3]));
  const local = localForm.exec(typed);
  if (!local) return null;
  const [first, second] = [Number(local[1]), Number(local[3])];
  const [day, month] = datesFor(language).dayFirst ? [first, second] : [second, first];
  return calendarDate(Number(local[4]), month, day);
}

// The field's text for a stored value: a date in the language's form, any
// other text (a typed text that is not a date) as it stands.
export function shownDate(value: string, language?: string): string {
  if (!value) return "";
  if (!isIsoDate(value)) return value;
  const [y, m, d] = value.split("-");
  return datesFor(language).shown(y, m, d);
}

// The date the user's calendar shows at a moment, "YYYY-MM-DD".
export function localDate(moment: Date): string {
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
