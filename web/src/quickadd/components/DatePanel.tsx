// The date step: typed field, month calendar, quick chips and "Clear".
import { useMemo, useRef, useState, type Ref } from "react";
import { useForkRef } from "@mui/material/utils";
import { useOpenList } from "../openLists";
import { useTranslation } from "react-i18next";
import dayjs, { type Dayjs } from "dayjs";
import { AdapterDayjs } from "@mui/x-date-pickers/AdapterDayjs";
import { DateCalendar } from "@mui/x-date-pickers/DateCalendar";
import { LocalizationProvider } from "@mui/x-date-pickers/LocalizationProvider";
import { deDE } from "@mui/x-date-pickers/locales";
import "dayjs/locale/de";
import { withAlpha } from "../prefs";
import { DateTextField } from "./DateTextField";
import { isIsoDate, quickDates, type QuickDateKey } from "./dates";
import { useLocalDay } from "../midnight";

export interface DatePanelProps {
  value: string;
  onChange(text: string): void;
  onNext(): void;
  accentColor: string;
  placeholder: string;
  compact?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  // the line saying a typed text is not a date
  refused?: string;
}

function QuickChip({ label, chosen, accent, onClick, danger }: { label: string; chosen?: boolean; accent: string; onClick(): void; danger?: boolean }) {
  const [hover, setHover] = useState(false);
  const grey = "var(--text-secondary, #666)";
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      aria-pressed={chosen}
      style={{
        padding: "3px 10px",
        borderRadius: 14,
        cursor: "pointer",
        fontFamily: "inherit",
        fontSize: 12,
        whiteSpace: "nowrap",
        background: chosen ? withAlpha(accent, 0.15) : "transparent",
        color: chosen ? "var(--accent-text, " + accent + ")" : danger && hover ? "#c44536" : grey,
        border: chosen ? `1.5px solid ${accent}` : `1px solid ${danger && hover ? "#c44536" : "var(--border-color, #ddd)"}`,
      }}
    >
      {label}
    </button>
  );
}

export function DatePanel({ value, onChange, onNext, accentColor, placeholder, compact = false, inputRef, refused }: DatePanelProps) {
  const { t, i18n } = useTranslation();
  // The calendar follows the interface language: German names and labels,
  // weeks from Monday (dayjs's German locale).
  const german = i18n.language?.startsWith("de") === true;
  const fieldRef = useRef<HTMLInputElement>(null);
  const fieldRefs = useForkRef(fieldRef, inputRef);
  // the calendar's year list counts as an open list for Escape
  const [view, setView] = useState<"day" | "year">("day");
  useOpenList(view !== "day", () => setView("day"));
  // The chips and the calendar's today mark follow the local day.
  const today = useLocalDay();
  const dates = quickDates(new Date());
  const keys: QuickDateKey[] = compact
    ? ["yesterday", "today", "tomorrow", "nextWeek"]
    : ["yesterday", "today", "tomorrow", "nextWeek", "nextMonth"];
  const shown = useMemo<Dayjs | null>(() => {
    if (!isIsoDate(value)) return null;
    const d = dayjs(value, "YYYY-MM-DD");
    return d.isValid() ? d : null;
  }, [value]);
  const focusLater = () => setTimeout(() => fieldRef.current?.focus(), 50);
  const cell = compact ? 22 : 32;
  const labelRow = compact ? 16 : 24;
  const headerRow = compact ? 22 : 28;

  const field = (
    <DateTextField
      ref={fieldRefs}
      value={value}
      onChange={onChange}
      onNext={onNext}
      accentColor={accentColor}
      placeholder={placeholder}
      size="normal"
      fontSize={compact ? "0.9rem" : undefined}
      refused={refused}
    />
  );

  // The typed field stands beside the calendar, above the chips, so that a
  // six-week month fits the window without scrolling.
  return (
    <div data-testid="date-panel" style={{ display: "flex", gap: 12, alignItems: "flex-start" }}>
      <LocalizationProvider
        dateAdapter={AdapterDayjs}
        adapterLocale={german ? "de" : "en"}
        localeText={german ? deDE.components.MuiLocalizationProvider.defaultProps.localeText : undefined}
      >
        <DateCalendar
          key={today}
          view={view}
          views={["year", "day"]}
          onViewChange={(next: "day" | "year" | "month") => setView(next === "year" ? "year" : "day")}
          value={shown}
          onChange={(d: Dayjs | null) => {
            if (d && d.isValid()) onChange(d.format("YYYY-MM-DD"));
          }}
          sx={{
            width: compact ? 210 : 280,
            height: "auto",
            maxHeight: "none",
            flexShrink: 0,
            m: 0,
            color: "var(--text-primary)",
            "& .MuiDayCalendar-weekDayLabel": { width: cell, height: labelRow, m: 0, color: "var(--text-tertiary)" },
            "& .MuiPickerDay-root": { width: cell, height: cell, m: 0, fontSize: compact ? 11 : 13, color: "var(--text-primary)" },
            "& .MuiPickerDay-root:hover": { backgroundColor: withAlpha(accentColor, 0.1) },
            "& .MuiPickerDay-root.Mui-selected, & .MuiPickerDay-root.MuiPickerDay-selected": {
              backgroundColor: `var(--accent-fill, ${accentColor})`,
              color: "#fff",
            },
            "& .MuiPickerDay-root.MuiPickerDay-today:not(.Mui-selected)": { border: `1px solid ${accentColor}` },
            "& .MuiDayCalendar-header": { height: labelRow },
            "& .MuiDayCalendar-weekContainer": { m: 0 },
            "& .MuiPickersCalendarHeader-root": { mt: 0, mb: 0, pl: 1, pr: 0, minHeight: headerRow, maxHeight: headerRow },
            "& .MuiPickersCalendarHeader-label": { fontSize: compact ? 12 : 14 },
            "& .MuiPickersArrowSwitcher-button, & .MuiPickersCalendarHeader-switchViewButton": { p: compact ? "1px" : "4px" },
            "& .MuiDayCalendar-slideTransition": { minHeight: cell * 5 },
            "& .MuiDayCalendar-monthContainer": { position: "relative" },
          }}
        />
      </LocalizationProvider>
      <div style={{ display: "flex", flexDirection: "column", gap: 6, flex: 1, minWidth: 0 }}>
        {field}
        <div style={{ display: "flex", flexDirection: "column", alignItems: "flex-start", gap: compact ? 4 : 6 }}>
          {keys.map((key) => (
            <QuickChip
              key={key}
              label={t(`quickAdd.${key}`)}
              chosen={value === dates[key]}
              accent={accentColor}
              onClick={() => {
                onChange(dates[key]);
                focusLater();
              }}
            />
          ))}
          {value ? (
            <QuickChip
              label={t("quickAdd.clear")}
              accent={accentColor}
              danger
              onClick={() => {
                // the field's text follows the emptied value
                onChange("");
                focusLater();
              }}
            />
          ) : null}
        </div>
      </div>
    </div>
  );
}
