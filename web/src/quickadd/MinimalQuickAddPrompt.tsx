// The compact prompt's layout and events: one field per step, an optional
// notes step, Back and the primary button. The form itself is
// `MinimalPromptForm`.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import Alert from "@mui/material/Alert";
import Button from "@mui/material/Button";
import Checkbox from "@mui/material/Checkbox";
import CircularProgress from "@mui/material/CircularProgress";
import FormControlLabel from "@mui/material/FormControlLabel";
import Select from "@mui/material/Select";
import TextField from "@mui/material/TextField";
import { colorForName } from "../notion/chipColors";
import type { FormValue } from "../notion/properties";
import type { NotionOption, SchemaProperty } from "../notion/schema";
import { dragRegionAttribute } from "../shell/dragRegions";
import { invokeCommand } from "../shell/invokeCommand";
import { typedDatePlaceholder } from "./components/dates";
import { NotesEditor } from "./components/NotesEditor";
import { OptionMenu } from "./components/OptionMenu";
import { DatePanel, preloadFor, PropertyPicker } from "./parts";
import { KeyHints } from "./KeyHints";
import { announce } from "../keyboard/announce";
import { arrowIntoGroup } from "../keyboard/rovingFocus";
import { VirtualList } from "../shell/VirtualList";
import { chipWidth, OptionChip } from "./OptionChip";
import { accentScope, addPageStyle, pageStorage, readAccent, withAlpha } from "./prefs";
import { closeOpenList, useOpenList } from "./openLists";
import { minimalPromptWidth, minimalWindowHeight } from "./minimalSchema";
import { MinimalPromptForm } from "./minimalPromptForm";
import { usePromptState } from "./usePromptState";
import { focusAtEnd } from "./focusField";

const pageCss = `html, body, #root { margin: 0; padding: 0; height: 100%; width: 100%; overflow: hidden; background: transparent !important;
  font-family: 'Inter', -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, Cantarell, sans-serif; }
.notes-line:hover { background: var(--border-color, rgba(89,137,199,0.04)); }`;

const colorOf = (o: NotionOption) => o.color || colorForName(o.name);
const noOptions: NotionOption[] = [];
const unchosenChip = { background: "var(--bg-secondary, #f5f5f5)", color: "var(--text-secondary, #666)" };

// The open option list shows five options (all when fewer) below its field;
// the window grows for it while it is open.
const optionHeight = 36;
const listPadding = 16;
const listMargin = 16;
const listHeight = (count: number) => Math.min(5, Math.max(1, count)) * optionHeight + listPadding;
const optionMenuId = "minimal-option-menu";

export function MinimalQuickAddPrompt() {
  const { t, i18n } = useTranslation();
  const storage = useMemo(() => pageStorage(), []);
  const accent = readAccent(storage);
  const [form, state] = usePromptState((host) => new MinimalPromptForm(host));
  const {
    databaseSchema: properties,
    currentPropertyIndex: step,
    currentFieldValue: currentValue,
    bodyNotes: notes,
    isOnNotesStep: onNotesStep,
    loading,
    schemaError,
    submitError,
    refusedDate,
  } = state;
  const submitting = state.submissionStatus === "submitting";
  const showNotes = form.showNotesStep;
  const fieldRef = useRef<HTMLElement | null>(null);
  const [listAnchor, setListAnchor] = useState<HTMLDivElement | null>(null);
  const [listOpen, setListOpen] = useState(false);
  // what the window grew by for the open list: room below the form, so that
  // the field stays where the user saw it
  const [listRoom, setListRoom] = useState(0);
  const resizeWindow = (height: number) =>
    invokeCommand("resize_quick_add_window", { width: minimalPromptWidth, height }).catch(() => {});
  const openList = (count: number) => {
    const bottom = listAnchor?.getBoundingClientRect().bottom ?? 0;
    const needed = Math.ceil(bottom + 4 + listHeight(count) + listMargin);
    if (needed > window.innerHeight) {
      setListRoom(needed - window.innerHeight);
      void resizeWindow(needed);
    }
    setListOpen(true);
  };
  const closeList = () => {
    setListOpen(false);
    setListRoom(0);
    void resizeWindow(minimalWindowHeight(properties[step], onNotesStep));
  };

  const close = () => form.close();
  const next = () => form.next();
  const setCurrentValue = (value: FormValue) => form.edit(value);
  const setNotes = (text: string) => form.editNotes(text);

  useEffect(() => {
    const removeStyle = addPageStyle(document, pageCss);
    form.open();
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        e.stopPropagation();
        form.next();
      } else if (e.key === "Escape") {
        if (closeOpenList()) {
          e.preventDefault();
          e.stopPropagation();
        } else form.close();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      removeStyle();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const current = properties[step];
  useEffect(() => preloadFor([current, properties[step + 1]]), [current, properties, step]);

  // An add that ends without an error is announced once; a failure is read
  // from the alert under the field.
  const wasSubmitting = useRef(false);
  useEffect(() => {
    if (wasSubmitting.current && !submitting && !submitError) announce(t("quickAdd.added"));
    wasSubmitting.current = submitting;
  }, [submitting, submitError, t]);

  // Escape closes the open list first; a new step starts with it closed
  useOpenList(listOpen, closeList);
  const stepKey = `${step}:${onNotesStep}`;
  const [listStep, setListStep] = useState(stepKey);
  if (listStep !== stepKey) {
    setListStep(stepKey);
    setListOpen(false);
    setListRoom(0);
  }

  useEffect(() => {
    if (loading || onNotesStep) return;
    const timer = setTimeout(() => focusAtEnd(fieldRef.current), 0);
    return () => clearTimeout(timer);
  }, [step, loading, onNotesStep, current]);

  // the chips of a select step, drawn as they scroll; the arrow keys move
  // among them
  const selectOptions = current?.type === "select" || current?.type === "status" ? (current.options ?? noOptions) : noOptions;
  const chosenOption = selectOptions.findIndex((o) => o.name === currentValue);
  const selectChipWidth = useCallback(
    (i: number) => chipWidth(selectOptions[i]!.name, i === chosenOption, undefined, true),
    [selectOptions, chosenOption],
  );

  // Enter in a field: Shift+Enter is a new line in text fields, Enter moves on.
  // A focused chip or button acts on itself.
  const enterMovesOn = (multiline: boolean) => (e: ReactKeyboardEvent) => {
    if (e.key !== "Enter" || e.ctrlKey || e.metaKey) return;
    if (e.target !== e.currentTarget) return;
    if (multiline && e.shiftKey) return;
    e.preventDefault();
    next();
  };

  const shownName = (p: SchemaProperty) => p.displayName ?? p.name;
  const requiredMark = (p: SchemaProperty) => (p.isRequired ? "*" : "");

  const field = () => {
    const p = current;
    if (!p) return <span>{t("common.error")}</span>;
    const text = typeof currentValue === "string" ? currentValue : "";
    switch (p.type) {
      case "title":
      case "rich_text":
        return (
          <div style={{ width: "100%" }}>
            <TextField
              variant="standard"
              fullWidth
              multiline
              maxRows={4}
              value={text}
              placeholder={`${shownName(p)}${requiredMark(p)}`}
              onChange={(e) => setCurrentValue(e.target.value)}
              inputRef={fieldRef}
              slotProps={{
                input: { disableUnderline: true },
                htmlInput: { onKeyDown: enterMovesOn(true), "data-testid": "step-input", "aria-label": shownName(p) },
              }}
              sx={{ "& .MuiInputBase-root": { fontSize: 16, color: "var(--text-primary)" } }}
            />
            {step === 0 && p.type === "title" && text === "" ? <KeyHints twoLines /> : null}
          </div>
        );
      case "number":
      case "url":
      case "email":
      case "phone_number":
        return (
          <TextField
            variant="standard"
            fullWidth
            type={{ number: "number", url: "url", email: "email", phone_number: "tel" }[p.type]}
            value={text}
            placeholder={`${shownName(p)}${requiredMark(p)}`}
            onChange={(e) => setCurrentValue(e.target.value)}
            inputRef={fieldRef}
            slotProps={{ htmlInput: { onKeyDown: enterMovesOn(false), "data-testid": "step-input", "aria-label": shownName(p) } }}
            sx={{
              "& .MuiInputBase-root": { fontSize: 16, color: "var(--text-primary)" },
              "& .MuiInput-underline::after": { borderBottomColor: accent },
            }}
          />
        );
      case "checkbox":
        return (
          <FormControlLabel
            sx={{ mx: "auto" }}
            label={`${shownName(p)}${requiredMark(p)}`}
            control={
              <Checkbox
                checked={currentValue === true}
                onChange={(e) => setCurrentValue(e.target.checked)}
                slotProps={{ input: { ref: fieldRef } as never }}
                sx={{ color: accent, "&.Mui-checked": { color: accent } }}
              />
            }
          />
        );
      case "select":
      case "status":
        return (
          <div
            ref={fieldRef as never}
            tabIndex={0}
            role="group"
            aria-label={shownName(p)}
            onKeyDown={(e) => {
              enterMovesOn(false)(e);
              arrowIntoGroup(e);
            }}
            style={{ outline: "none" }}
          >
            <VirtualList
              count={selectOptions.length}
              entryWidth={selectChipWidth}
              gap={6}
              lineHeight={35}
              maxHeight={160}
              selected={chosenOption >= 0 ? chosenOption : undefined}
              wrap
              entryText={(i) => selectOptions[i]!.name}
              group={fieldRef}
              renderEntry={(i, entry) => {
                const o = selectOptions[i]!;
                return (
                  <OptionChip
                    key={o.id || o.name}
                    label={o.name}
                    color={colorOf(o)}
                    chosen={o.name === text}
                    square
                    onClick={() => setCurrentValue(o.name === text ? "" : o.name)}
                    unchosenStyle={unchosenChip}
                    focus={entry.focus}
                  />
                );
              }}
            />
          </div>
        );
      case "multi_select": {
        const chosen = Array.isArray(currentValue) ? (currentValue as string[]) : [];
        const byName = new Map((p.options ?? []).map((o) => [o.name, o]));
        const colorOfName = (name: string) => {
          const o = byName.get(name);
          return o ? colorOf(o) : colorForName(name);
        };
        // Enter on the closed list moves on; inside the open menu it picks.
        const onListKey = (e: ReactKeyboardEvent) => {
          if ((e.target as Element).getAttribute("role") !== "combobox") return;
          if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) {
            e.preventDefault();
            e.stopPropagation();
            next();
          }
        };
        return (
          <div ref={setListAnchor} onKeyDownCapture={onListKey} style={{ width: "100%" }}>
          <Select
            multiple
            displayEmpty
            fullWidth
            variant="standard"
            open={listOpen}
            onOpen={() => openList(p.options?.length ?? 0)}
            // the options are OptionMenu's, drawn as they scroll, which
            // closes itself
            MenuProps={{ open: false }}
            value={chosen}
            inputRef={fieldRef}
            SelectDisplayProps={{ "aria-label": shownName(p), "aria-controls": listOpen ? optionMenuId : undefined } as never}
            renderValue={(selected) =>
              selected.length === 0 ? (
                <em style={{ color: "var(--text-tertiary, #999)" }}>{t("quickAdd.selectProperty", { propertyName: shownName(p) })}</em>
              ) : (
                <span style={{ display: "flex", flexWrap: "wrap", gap: 4 }}>
                  {selected.map((name) => (
                    <OptionChip key={name} label={name} color={colorOfName(name)} chosen onClick={() => {}} unchosenStyle={{}} />
                  ))}
                </span>
              )
            }
            sx={{ "&.MuiInput-underline::after": { borderBottomColor: accent }, color: "var(--text-primary)" }}
          />
          <OptionMenu
            id={optionMenuId}
            anchor={listOpen ? (listAnchor?.querySelector<HTMLElement>(".MuiInputBase-root") ?? null) : null}
            open={listOpen}
            onClose={closeList}
            options={p.options ?? noOptions}
            chosen={chosen}
            onToggle={(name) => setCurrentValue(chosen.includes(name) ? chosen.filter((n) => n !== name) : [...chosen, name])}
            colorOf={colorOf}
            label={shownName(p)}
            optionHeight={optionHeight}
            padding={listPadding}
            margin={listMargin}
            maxHeight={listHeight(p.options?.length ?? 0)}
          />
          </div>
        );
      }
      case "people":
      case "relation":
        return (
          <div style={{ width: "100%" }}>
            <PropertyPicker property={p} value={currentValue} onChange={setCurrentValue} />
          </div>
        );
      case "date":
        return (
          <div style={{ width: "100%" }}>
            <DatePanel
              value={text}
              onChange={setCurrentValue}
              onNext={next}
              accentColor={accent}
              placeholder={typedDatePlaceholder(i18n.language)}
              compact
              refused={refusedDate === null ? undefined : t("quickAdd.errors.notADate", { typed: refusedDate })}
              inputRef={fieldRef as never}
            />
          </div>
        );
      default:
        return (
          <TextField
            variant="standard"
            fullWidth
            disabled
            placeholder={`${t("quickAdd.notSupported")}: ${shownName(p)}`}
            inputRef={fieldRef}
            slotProps={{ htmlInput: { "data-testid": "step-input" } }}
          />
        );
    }
  };

  if (loading) {
    return (
      <div
        data-testid="minimal-loading"
        style={{ height: "100vh", display: "flex", alignItems: "center", justifyContent: "center", gap: 8, background: "var(--bg-primary, #fff)", borderRadius: 12 }}
      >
        <CircularProgress size={20} sx={{ color: "var(--text-tertiary, #999)" }} />
        <span style={{ fontSize: "0.85rem", color: "var(--text-tertiary, #999)" }}>{t("quickAdd.loading")}</span>
      </div>
    );
  }
  if (schemaError) {
    return (
      <div
        data-testid="minimal-error"
        style={{ height: "100vh", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 10, padding: 16, boxSizing: "border-box", background: "var(--bg-primary, #fff)", borderRadius: 12 }}
      >
        <Alert severity="error" sx={{ width: "100%", boxSizing: "border-box" }}>
          {schemaError}
        </Alert>
        <Button variant="outlined" size="small" onClick={close} aria-label={t("settings.close")} autoFocus>
          {t("settings.close")}
        </Button>
      </div>
    );
  }

  // The settings are still being read: nothing to show yet.
  if (properties.length === 0) {
    return <div data-testid="minimal-blank" style={{ height: "100vh", background: "var(--bg-primary)", borderRadius: 12 }} />;
  }

  const isLast = step >= properties.length - 1;
  const primaryLabel = onNotesStep || (isLast && !showNotes) ? t("quickAdd.finishAndAdd") : t("quickAdd.next");
  const drag = { [dragRegionAttribute]: "" };
  const caption = onNotesStep ? t("quickAdd.notesOptionalLabel") : current ? `${shownName(current)}${current.isRequired ? " *" : ""}` : "";

  return (
    <div
      {...drag}
      data-testid="minimal-prompt"
      className="accent-scope"
      style={{
        ...accentScope(accent),
        height: "100vh",
        display: "flex",
        flexDirection: "column",
        padding: `10px 12px ${10 + listRoom}px`,
        boxSizing: "border-box",
        background: "var(--bg-primary)",
        color: "var(--text-primary)",
        borderRadius: 12,
        overflow: "hidden",
      }}
    >
      <div {...drag} style={{ color: "var(--text-caption)", fontSize: "0.9rem", userSelect: "none", cursor: "grab" }}>
        {caption}
      </div>
      <div
        style={{ flex: 1, minHeight: 40, display: "flex", flexDirection: "column", overflowY: "auto" }}
        data-tallyjot-no-drag=""
        data-testid="step-area"
      >
        {/* auto margins centre the field without clipping a taller one */}
        <div style={{ margin: "auto 0", width: "100%", display: "flex", flexDirection: "column" }}>
          {onNotesStep ? (
            <NotesEditor
              value={notes}
              onChange={setNotes}
              onSubmit={next}
              placeholder={t("quickAdd.notesPlaceholder")}
              label={t("quickAdd.notesStepLabel")}
              submitHint=""
            />
          ) : (
            field()
          )}
        </div>
      </div>
      {/* present before its text, so that a screen reader reads it once */}
      <div role="alert" style={{ textAlign: "center", color: "var(--error-text-color, #c0392b)", fontSize: "0.85rem" }}>
        {submitError ? <span data-testid="submit-error">{submitError}</span> : null}
      </div>
      <Buttons form={form} back={step > 0 || onNotesStep} submitting={submitting} primaryLabel={primaryLabel} accent={accent} />
    </div>
  );
}

// Back and the primary button: the same as a key is typed, so drawn again
// only when what they show changes.
const Buttons = memo(function Buttons({
  form,
  back,
  submitting,
  primaryLabel,
  accent,
}: {
  form: MinimalPromptForm;
  back: boolean;
  submitting: boolean;
  primaryLabel: string;
  accent: string;
}) {
  const { t } = useTranslation();
  const drag = { [dragRegionAttribute]: "" };
  return (
    <div {...drag} style={{ display: "flex", justifyContent: "flex-end", alignItems: "center", gap: 8, paddingTop: 6 }}>
      {back ? (
        <Button onClick={() => form.back()} disabled={submitting} sx={{ color: "var(--text-caption)", fontSize: 15, textTransform: "none" }}>
          {t("quickAdd.back")}
        </Button>
      ) : null}
      <Button
        variant="contained"
        onClick={() => form.next()}
        disabled={submitting}
        sx={{
          background: "var(--accent-fill)",
          color: "#fff",
          borderRadius: "6px",
          fontSize: 15,
          fontWeight: 500,
          textTransform: "none",
          boxShadow: `0 2px 8px ${withAlpha(accent, 0.25)}`,
          "&:hover": { background: "var(--accent-fill)", filter: "brightness(0.92)" },
          "&.Mui-disabled": { background: withAlpha(accent, 0.5), color: "rgba(255,255,255,0.7)" },
        }}
      >
        {submitting ? <CircularProgress size={14} sx={{ color: "#fff" }} /> : primaryLabel}
      </Button>
    </div>
  );
});
