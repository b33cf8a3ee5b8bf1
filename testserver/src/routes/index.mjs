// The route families beyond accounts, organisations and the registry.
export function registerExtraRoutes() {}
