import './shell/kitWidgets';
import '../assets/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/AppRoot';
import { announceFirstScreen } from './shell/firstScreen';
import { startWidgetAutoInit } from './shell/widgets';

startWidgetAutoInit(document.body);
const root = document.getElementById('root')!;
announceFirstScreen(root);
createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
