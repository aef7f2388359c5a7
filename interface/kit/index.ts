export { avatarColor, avatarInitial, avatarPalette } from './avatar';
export { Alert, type AlertProps, type AlertTone } from './Alert';
export { Avatar, type AvatarProps, type AvatarSize } from './Avatar';
export { BrandLogo, BrandSymbol, brandRecord, type BrandLogoProps } from './BrandLogo';
export { Button, Spinner, type ButtonProps, type ButtonVariant, type ControlSize } from './Button';
export { Card, CardBody, CardHeader, CardTitle } from './Card';
export { cn } from './cn';
export { uiKitDictionary, uiText, type UiTextKey } from './dictionary';
export {
  Dropdown,
  DropdownItem,
  type DropdownItemProps,
  type DropdownPlacement,
  type DropdownProps,
} from './Dropdown';
export { CloseIcon } from './icons';
export {
  Field,
  SelectInput,
  TextInput,
  inputClasses,
  type FieldProps,
  type SelectInputProps,
  type TextInputProps,
} from './inputs';
export { Keypad, type KeypadProps } from './Keypad';
export { localeNativeNames, localeShortLabels } from './locales';
export { PasswordInput, type PasswordInputProps } from './PasswordInput';
export { PhoneInput, type PhoneInputProps } from './PhoneInput';
export {
  Sheet,
  SheetField,
  sheetInputClass,
  sheetPrimaryButtonClass,
  sheetSecondaryButtonClass,
  type SheetProps,
} from './Sheet';
export { WaitNote, useLasted, waitNoteDelayMs, type WaitNoteProps } from './WaitNote';
