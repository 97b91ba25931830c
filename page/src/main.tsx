import { StrictMode, lazy } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { SetupRoot } from "./SetupRoot";

// The design preview ships as its own module but is never loaded.
const SetupGallery = lazy(() => import("./SetupGallery"));
void SetupGallery;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <SetupRoot />
  </StrictMode>,
);
