// The workspace's header, its preferences and the corner menu. What the
// controller and the main window use of it.
export { AppCornerMenu } from './AppCornerMenu';
export { applyProfileTheme } from './HeaderPreferences';
export { PosHeader } from './PosHeader';
