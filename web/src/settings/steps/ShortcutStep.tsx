// Step 3: the shortcut.
import { useTranslation } from "react-i18next";
import Chip from "@mui/material/Chip";
import FormControl from "@mui/material/FormControl";
import MenuItem from "@mui/material/MenuItem";
import Select from "@mui/material/Select";
import KeyboardIcon from "@mui/icons-material/Keyboard";
import { keyNames, macChipLabels, modifierNames, shortcutDisplay } from "../settingsRules";
import { StepFrame, type StepProps } from "./StepFrame";

export function ShortcutStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  const mac = controller.isMac;
  // a stored key outside the list stays choosable
  const keys = keyNames.includes(state.shortcutKey) || !state.shortcutKey ? keyNames : [...keyNames, state.shortcutKey];
  return (
    <StepFrame state={state}>
      <h2 className="step-title">{t("settings.configureShortcut")}</h2>
      <p className="step-description">{t("settings.setShortcut")}</p>
      <div className="shortcut-display">
        <KeyboardIcon style={{ marginRight: 10, opacity: 0.7 }} />
        <span className="shortcut-text" data-testid="shortcut-text">
          {shortcutDisplay(state.shortcutModifiers, state.shortcutKey, mac, t("quickAdd.hintCtrlKey"))}
        </span>
      </div>
      <div className="modifier-label">{t("settings.modifiersLabelText")}</div>
      <div className="modifier-chips">
        {modifierNames.map((m) => {
          const chosen = state.shortcutModifiers.includes(m);
          return (
            <Chip
              key={m}
              className={`modifier-chip${chosen ? " selected" : ""}`}
              label={mac ? macChipLabels[m] : m === "Ctrl" ? t("quickAdd.hintCtrlKey") : m}
              color={chosen ? "primary" : "default"}
              aria-pressed={chosen}
              onClick={() => controller.shortcut.toggleModifier(m)}
            />
          );
        })}
      </div>
      <div className="modifier-label">{t("settings.keyLabelText")}</div>
      <FormControl variant="standard" className="minimal-select" sx={{ minWidth: 140 }}>
        <Select
          inputProps={{ "aria-label": t("settings.keyLabelText") }}
          value={state.shortcutKey}
          onChange={(e) => controller.shortcut.setShortcutKey(String(e.target.value))}
          autoFocus
          SelectDisplayProps={{ "data-testid": "shortcut-key" } as never}
          MenuProps={{ slotProps: { paper: { style: { maxHeight: 280 } } } }}
        >
          {keys.map((k) => (
            <MenuItem key={k} value={k}>
              {k}
            </MenuItem>
          ))}
        </Select>
      </FormControl>
    </StepFrame>
  );
}
