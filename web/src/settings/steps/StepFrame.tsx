// What every wizard step gets, and the frame around its content.
import type { ReactNode } from "react";
import { Feedback } from "../Feedback";
import type { PageState } from "../pageStore";
import type { SettingsController } from "../settingsController";

export interface StepProps {
  controller: SettingsController;
  state: PageState;
}

export function StepFrame({ children, state }: { children: ReactNode; state: Pick<PageState, "errorText" | "successText"> }) {
  return (
    <div className="step-content-main">
      {children}
      <Feedback state={state} />
    </div>
  );
}
