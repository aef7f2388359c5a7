import 'preline';
import '../assets/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/AppRoot';
import { startWidgetAutoInit } from './shell/widgets';

startWidgetAutoInit(document.body);
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
