import './shell/kitWidgets';
import '../assets/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot, openWindowScreen } from './app/AppRoot';
import { announceFirstScreen } from './shell/firstScreen';
import { startWidgetAutoInit } from './shell/widgets';

// The window's own code is asked for before anything is drawn.
const opening = openWindowScreen();
startWidgetAutoInit(document.body);
const root = document.getElementById('root')!;
announceFirstScreen(root);
createRoot(root).render(
  <StrictMode>
    <AppRoot opening={opening} />
  </StrictMode>,
);
