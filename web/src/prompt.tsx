import { createRoot } from "react-dom/client";
import { QuickAddPromptPage } from "./quickadd/QuickAddPromptPage";

createRoot(document.getElementById("root")!).render(<QuickAddPromptPage />);
