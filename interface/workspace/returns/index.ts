// Returns: finding the sale, choosing lines and booking the return. What the
// controller and the other rooms of the workspace use of it.
export { readReturnResponse, useReturnsFlow, type ReturnsFlow } from './returns';
export { ReturnsScreen } from './ReturnsScreen';
