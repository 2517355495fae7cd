// Step 2: the properties the prompt asks for.
import { useTranslation } from "react-i18next";
import Checkbox from "@mui/material/Checkbox";
import CircularProgress from "@mui/material/CircularProgress";
import CheckIcon from "@mui/icons-material/Check";
import { isSelectable } from "../settingsRules";
import { VirtualList } from "../../shell/VirtualList";
import { StepFrame, type StepProps } from "./StepFrame";

export function PropertiesStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  return (
    <StepFrame state={state}>
      <h2 className="step-title" id="properties-heading">
        {t("settings.selectProperties")}
      </h2>
      <p className="step-description">{t("settings.propertiesAvailableText", { count: state.schemaProperties.length })}</p>
      {state.schemaLoading ? (
        <CircularProgress size={32} />
      ) : (
        <VirtualList
          role="group"
          aria-label={t("settings.selectProperties")}
          count={state.schemaProperties.length}
          entryText={(i) => state.schemaProperties[i]!.displayName ?? state.schemaProperties[i]!.id}
          columns={1}
          gap={8}
          lineHeight={64}
          maxHeight={390}
          style={{ width: "100%", maxWidth: 460 }}
          data-testid="properties-list"
          renderEntry={(index, entry) => {
            const p = state.schemaProperties[index]!;
            const selected = state.selectedProperties.includes(p.id);
            const unsupported = p.type === "unsupported";
            const selectable = isSelectable(p);
            return (
              <div
                key={p.id}
                data-testid={`property-${p.id}`}
                {...(selectable ? {} : entry.focus)}
                data-selected={selected}
                aria-disabled={selectable ? undefined : true}
                onClick={() => selectable && controller.properties.toggleProperty(p)}
                style={{
                  display: "flex",
                  alignItems: "center",
                  gap: 8,
                  padding: "6px 10px",
                  borderRadius: 8,
                  textAlign: "left",
                  cursor: selectable ? "pointer" : "default",
                  opacity: unsupported ? 0.5 : 1,
                  border: "1px solid",
                  borderColor: selected
                    ? "color-mix(in srgb, var(--primary-button-bg) 40%, transparent)"
                    : "var(--border-color)",
                  background: unsupported
                    ? "rgba(128, 128, 128, 0.08)"
                    : selected
                      ? "color-mix(in srgb, var(--primary-button-bg) 12%, transparent)"
                      : "transparent",
                }}
              >
                <Checkbox
                  size="small"
                  checked={selected}
                  disabled={!selectable}
                  onClick={(e) => e.stopPropagation()}
                  onChange={() => controller.properties.toggleProperty(p)}
                  slotProps={{ input: { "aria-label": p.displayName ?? p.id, ...(selectable ? entry.focus : {}) } }}
                  sx={{ p: 0.5, flexShrink: 0, "&.Mui-checked": { color: "var(--primary-button-bg)" } }}
                />
                <div style={{ flexGrow: 1, minWidth: 0 }}>
                  {/* a long name ends in an ellipsis, the whole of it in the tooltip */}
                  <div
                    className="property-name"
                    title={p.displayName ?? p.id}
                    style={{ display: "flex", fontWeight: 500, color: "var(--text-color-on-panel-emphasis)" }}
                  >
                    <span style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{p.displayName}</span>
                    {p.isRequired && <span style={{ color: "#e74c3c", marginLeft: 3, flexShrink: 0 }}>*</span>}
                  </div>
                  <div style={{ fontSize: "0.75rem", color: "var(--text-color-on-panel-secondary)" }}>
                    {unsupported ? t("settings.propertyUnsupportedYetText") : p.type}
                  </div>
                </div>
                {unsupported && (
                  <span
                    style={{
                      flexShrink: 0,
                      fontSize: "0.7rem",
                      padding: "1px 6px",
                      borderRadius: 4,
                      background: "rgba(128, 128, 128, 0.2)",
                    }}
                  >
                    {t("settings.notSupportedText")}
                  </span>
                )}
                {selected && (
                  <CheckIcon data-testid="row-check" style={{ flexShrink: 0, fontSize: "1rem", color: "var(--primary-button-bg)" }} />
                )}
              </div>
            );
          }}
        />
      )}
    </StepFrame>
  );
}
