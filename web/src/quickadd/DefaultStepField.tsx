// The control of one step of the default prompt, by property type.
import { useCallback, useMemo, useRef, type KeyboardEvent, type Ref } from "react";
import { useTranslation } from "react-i18next";
import Checkbox from "@mui/material/Checkbox";
import TextField from "@mui/material/TextField";
import { useForkRef } from "@mui/material/utils";
import { fallbackOptionColor } from "../notion/chipColors";
import type { FormValue } from "../notion/properties";
import type { SchemaProperty } from "../notion/schema";
import { DatePanel, PropertyPicker } from "./parts";
import { VirtualList } from "../shell/VirtualList";
import { arrowIntoGroup, focusHolder } from "../keyboard/rovingFocus";
import { chipWidth, OptionChip } from "./OptionChip";

// A line of option chips with the gap below it.
const chipLineHeight = 35;
const noOptions: NonNullable<SchemaProperty["options"]> = [];
const noNames: string[] = [];

export interface StepFieldProps {
  property: SchemaProperty;
  value: FormValue;
  onChange(value: FormValue): void;
  onAdvance(): void;
  active: boolean;
  onActivate(): void;
  accent: string;
  focusRef: Ref<HTMLElement>;
  // the line saying a typed date is not a date
  refused?: string;
}

const Required = () => <span style={{ color: "#e74c3c", marginLeft: 2 }}>*</span>;

function Name({ property }: { property: SchemaProperty }) {
  return (
    <div style={{ fontSize: 14, fontWeight: 500, color: "var(--text-secondary)", marginBottom: 6 }}>
      {property.name}
      {property.isRequired ? <Required /> : null}
    </div>
  );
}

const optionColor = (name: string, color: string | undefined) => color || fallbackOptionColor(name);

function TextStep({ property, value, onChange, onAdvance, active, onActivate, accent, focusRef }: StepFieldProps) {
  const { t } = useTranslation();
  const title = property.type === "title";
  const text = typeof value === "string" ? value : "";
  const shown = active || text !== "";
  const onKeyDown = (e: KeyboardEvent) => {
    if (title && e.key === "Enter" && !e.shiftKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      onAdvance();
    }
  };
  return (
    <div style={{ position: "relative" }}>
      {!shown ? (
        <div
          onClick={onActivate}
          style={{
            position: "absolute",
            inset: 0,
            display: "flex",
            alignItems: title ? "center" : "flex-start",
            fontSize: title ? 20 : 16,
            color: "var(--text-secondary)",
            cursor: "text",
            zIndex: 1,
          }}
        >
          {property.name}
          {property.isRequired ? <Required /> : null}
        </div>
      ) : null}
      <TextField
        variant="standard"
        fullWidth
        multiline
        minRows={title ? 1 : 3}
        value={text}
        placeholder={shown ? t("quickAdd.enterPlaceholder", { name: property.name }) : undefined}
        onChange={(e) => onChange(e.target.value)}
        onFocus={onActivate}
        inputRef={focusRef}
        slotProps={{ htmlInput: { onKeyDown, "data-testid": "step-input", "aria-label": property.name } }}
        sx={{
          "& .MuiInputBase-root": { fontSize: title ? 20 : 16, minHeight: title ? 40 : 70, alignItems: "flex-start" },
          "& .MuiInputBase-input": {
            color: shown ? "var(--text-primary)" : "transparent",
            caretColor: shown ? undefined : "transparent",
          },
          "& .MuiInput-underline::before": { borderBottomColor: shown ? "var(--input-underline)" : "transparent" },
          "& .MuiInput-underline::after": { borderBottomColor: accent },
        }}
      />
    </div>
  );
}

function SelectStep({ property, value, onChange, focusRef }: StepFieldProps) {
  const { t } = useTranslation();
  const chosen = typeof value === "string" ? value : "";
  const options = property.options ?? noOptions;
  const custom = chosen !== "" && !options.some((o) => o.name === chosen);
  const unchosen = { background: "var(--bg-secondary)", color: "var(--text-secondary)" };
  const width = useCallback(
    (i: number) => (i < options.length ? chipWidth(options[i]!.name, options[i]!.name === chosen) : chipWidth(chosen, true, t("quickAdd.custom"))),
    [options, chosen, t],
  );
  return (
    <div>
      <Name property={property} />
      <div
        ref={focusRef as Ref<HTMLDivElement>}
        tabIndex={-1}
        role="group"
        aria-label={property.name}
        onFocus={focusHolder}
        style={{ outline: "none" }}
      >
        <VirtualList
          count={options.length + (custom ? 1 : 0)}
          entryWidth={width}
          gap={6}
          lineHeight={chipLineHeight}
          maxHeight={180}
          entryText={(i) => options[i]?.name ?? chosen}
          renderEntry={(i, entry) => {
            const o = options[i];
            return o ? (
              <OptionChip
                key={o.id || o.name}
                label={o.name}
                color={optionColor(o.name, o.color)}
                chosen={o.name === chosen}
                onClick={() => onChange(o.name === chosen ? "" : o.name)}
                unchosenStyle={unchosen}
                focus={entry.focus}
              />
            ) : (
              <OptionChip
                key={`custom-${chosen}`}
                label={chosen}
                color={fallbackOptionColor(chosen)}
                chosen
                mark={t("quickAdd.custom")}
                onClick={() => onChange("")}
                unchosenStyle={unchosen}
                focus={entry.focus}
              />
            );
          }}
        />
      </div>
    </div>
  );
}

function MultiSelectStep({ property, value, onChange, onAdvance, focusRef }: StepFieldProps) {
  const { t } = useTranslation();
  const chosen = Array.isArray(value) ? (value as string[]) : noNames;
  const options = property.options ?? noOptions;
  const toggle = (name: string) => onChange(chosen.includes(name) ? chosen.filter((n) => n !== name) : [...chosen, name]);
  const unchosen = { background: "#ffffff", color: "#666" };
  // the options, then the chosen names that are none of them
  const names = useMemo(() => {
    const known = new Set(options.map((o) => o.name));
    return [...known, ...chosen.filter((name) => !known.has(name))];
  }, [options, chosen]);
  const picked = useMemo(() => new Set(chosen), [chosen]);
  const width = useCallback((i: number) => chipWidth(names[i]!, picked.has(names[i]!)), [names, picked]);
  const group = useRef<HTMLDivElement>(null);
  const groupRef = useForkRef(group, focusRef as Ref<HTMLDivElement>);
  return (
    <div
      ref={groupRef}
      tabIndex={0}
      role="group"
      aria-label={property.name}
      data-testid="multi-select"
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.ctrlKey && !e.metaKey && e.target === e.currentTarget) {
          e.preventDefault();
          onAdvance();
        }
        arrowIntoGroup(e);
      }}
      style={{ outline: "none" }}
    >
      <div style={{ display: "flex", alignItems: "baseline", gap: 8 }}>
        <Name property={property} />
        <span style={{ fontSize: 12, color: "var(--text-tertiary)" }}>
          {chosen.length > 0 ? t("quickAdd.selected", { count: chosen.length }) : t("quickAdd.clickToSelect")}
        </span>
      </div>
      <VirtualList
        count={names.length}
        entryWidth={width}
        gap={6}
        lineHeight={chipLineHeight}
        maxHeight={180}
        entryText={(i) => names[i]!}
        group={group}
        renderEntry={(i, entry) => {
          const o = options[i];
          const name = names[i]!;
          return (
            <OptionChip
              key={o ? o.id || o.name : `extra-${name}`}
              label={name}
              color={o ? optionColor(o.name, o.color) : fallbackOptionColor(name)}
              chosen={picked.has(name)}
              onClick={() => toggle(name)}
              unchosenStyle={unchosen}
              focus={entry.focus}
            />
          );
        }}
      />
      {chosen.length === 0 ? (
        <div style={{ fontSize: 11, color: "var(--text-tertiary)", marginTop: 6 }}>{t("quickAdd.clickTagsToSelect")}</div>
      ) : null}
    </div>
  );
}

const inputKinds: Partial<Record<SchemaProperty["type"], string>> = {
  number: "number",
  url: "url",
  email: "email",
  phone_number: "tel",
};

export function DefaultStepField(props: StepFieldProps) {
  const { t } = useTranslation();
  const { property, value, onChange, onAdvance, accent, focusRef } = props;
  switch (property.type) {
    case "title":
    case "rich_text":
      return <TextStep {...props} />;
    case "checkbox":
      return (
        <div style={{ display: "flex", flexDirection: "column", alignItems: "center" }}>
          <Name property={property} />
          <Checkbox
            checked={value === true}
            onChange={(e) => onChange(e.target.checked)}
            slotProps={{ input: { "aria-label": property.name, ref: focusRef } as never }}
            sx={{ transform: "scale(1.2)", color: accent, "&.Mui-checked": { color: accent } }}
          />
        </div>
      );
    case "select":
    case "status":
      return <SelectStep {...props} />;
    case "multi_select":
      return <MultiSelectStep {...props} />;
    case "people":
    case "relation":
      return (
        <div>
          <Name property={property} />
          <PropertyPicker property={property} value={value} onChange={onChange} />
        </div>
      );
    case "date":
      return (
        <div>
          <Name property={property} />
          <DatePanel
            value={typeof value === "string" ? value : ""}
            onChange={onChange}
            onNext={onAdvance}
            accentColor={accent}
            placeholder={t("quickAdd.pickDate")}
            inputRef={focusRef as Ref<HTMLInputElement>}
            refused={props.refused}
          />
        </div>
      );
    default:
      return (
        <TextField
          variant="standard"
          fullWidth
          type={inputKinds[property.type] ?? "text"}
          value={typeof value === "string" ? value : ""}
          placeholder={t("quickAdd.enterPlaceholder", { name: property.name })}
          onChange={(e) => onChange(e.target.value)}
          inputRef={focusRef}
          slotProps={{
            htmlInput: {
              "data-testid": "step-input",
              "aria-label": property.name,
              onKeyDown: (e: KeyboardEvent) => {
                if (e.key === "Enter" && !e.shiftKey && !e.ctrlKey && !e.metaKey) {
                  e.preventDefault();
                  onAdvance();
                }
              },
            },
          }}
          sx={{
            "& .MuiInputBase-root": { fontSize: 16 },
            "& .MuiInput-underline::after": { borderBottomColor: accent },
          }}
        />
      );
  }
}
