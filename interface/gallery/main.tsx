import 'preline';
import '../../assets/gallery.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { applyTheme, readTheme } from '../shell/theme';
import { startWidgetAutoInit } from '../shell/widgets';
import { Gallery } from './Gallery';

applyTheme(readTheme());
startWidgetAutoInit(document.body);
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
