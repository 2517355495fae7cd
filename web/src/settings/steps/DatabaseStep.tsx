// Step 1: the database.
import { useTranslation } from "react-i18next";
import CheckIcon from "@mui/icons-material/Check";
import { databaseLabel, isChosen } from "../../notion/dataSources";
import { VirtualList } from "../../shell/VirtualList";
import { StepFrame, type StepProps } from "./StepFrame";

export function DatabaseStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  return (
    <StepFrame state={state}>
      <h2 className="step-title" id="database-heading">
        {t("settings.selectDatabase")}
      </h2>
      <p className="step-description">{t("settings.chooseDatabase")}</p>
      <p className="step-description" style={{ fontSize: "0.85rem", marginTop: -16 }}>
        {t("settings.databasesFoundInfo", { count: state.databases.length })}
      </p>
      {state.databases.length === 0 && !state.busy ? (
        <p className="step-description">{t("settings.noDatabasesFoundLongText")}</p>
      ) : (
        <VirtualList
          className="database-grid"
          role="radiogroup"
          aria-label={t("settings.selectDatabase")}
          count={state.databases.length}
          selected={state.databases.findIndex((db) => isChosen(db, state.databaseId, state.dataSourceId))}
          wrap
          onMove={(i) => {
            const db = state.databases[i];
            if (db) controller.connection.chooseDatabase(db);
          }}
          entryText={(i) => databaseLabel(state.databases[i]!)}
          columns={3}
          gap={14}
          lineHeight={110}
          maxHeight={330}
          style={{ display: "block", paddingTop: 4 }}
          renderEntry={(index, entry) => {
            const db = state.databases[index]!;
            const selected = isChosen(db, state.databaseId, state.dataSourceId);
            const label = databaseLabel(db);
            return (
              <button
                key={`${db.id}/${db.dataSourceId ?? ""}`}
                type="button"
                role="radio"
                aria-checked={selected}
                {...entry.focus}
                {...entry.position}
                className={`database-card${selected ? " selected" : ""}`}
                style={{ position: "relative" }}
                onClick={() => controller.connection.chooseDatabase(db)}
              >
                {selected && (
                  <span className="selected-badge">
                    <CheckIcon style={{ fontSize: "0.9rem" }} />
                  </span>
                )}
                <span className="database-icon" aria-hidden>
                  🗄️
                </span>
                <span className="database-title" title={label}>
                  {label}
                </span>
              </button>
            );
          }}
        />
      )}
    </StepFrame>
  );
}
