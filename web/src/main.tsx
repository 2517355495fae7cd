import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

function App() {
  const role = new URLSearchParams(window.location.search).get("window") === "quick-add" ? "quick-add" : "settings";
  return <div data-role={role}>tallyjot</div>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
