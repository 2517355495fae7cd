// Step 1: the database.
import { useTranslation } from "react-i18next";
import CheckIcon from "@mui/icons-material/Check";
import { StepFrame, type StepProps } from "./StepFrame";

export function DatabaseStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  return (
    <StepFrame state={state}>
      <h2 className="step-title">{t("settings.selectDatabase")}</h2>
      <p className="step-description">{t("settings.chooseDatabase")}</p>
      <p className="step-description" style={{ fontSize: "0.85rem", marginTop: -16 }}>
        {t("settings.databasesFoundInfo", { count: state.databases.length })}
      </p>
      {state.databases.length === 0 && !state.busy ? (
        <p className="step-description">{t("settings.noDatabasesFoundLongText")}</p>
      ) : (
        <div className="database-grid">
          {state.databases.map((db) => {
            const selected = db.id === state.databaseId;
            return (
              <div
                key={db.id}
                role="button"
                tabIndex={0}
                aria-pressed={selected}
                className={`database-card${selected ? " selected" : ""}`}
                style={{ position: "relative" }}
                onClick={() => controller.connection.chooseDatabase(db)}
              >
                {selected && (
                  <span className="selected-badge">
                    <CheckIcon style={{ fontSize: "0.9rem" }} />
                  </span>
                )}
                <div className="database-icon">🗄️</div>
                <div className="database-title" title={db.title}>
                  {db.title}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </StepFrame>
  );
}
