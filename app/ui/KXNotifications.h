#pragma once
// Names of the app-wide notifications (posted through base::NotificationCenter).
// The value of each name is its own spelling, kept as the app has always spelt it.

// After a sign-in or a registration; no object.
#define KX_NOTIFICATION_USER_SIGN_IN "KX_NOTIFICATION_USER_SIGN_IN"
// Posted by the local sign-out; no object.
#define KX_NOTIFICATION_USER_SIGN_OUT "KX_NOTIFICATION_USER_SIGN_OUT"
// The HTTP layer saw server code 100: the sign-in is no longer valid.
#define KX_NOTIFICATION_USER_SIGN_INVAILD "KX_NOTIFICATION_USER_SIGN_INVAILD"
// After KX_NOTIFICATION_USER_SIGN_IN when a registration succeeded; no object.
#define KX_NOTIFICATION_USER_REGISETER_SUCCEED "KX_NOTIFICATION_USER_REGISETER_SUCCEED"
// Open a room; object: dictionary with "roomId" and, from a push inside a room, "isAlreadyInRoom".
#define KX_NOTIFICATION_ENTERROOM "KX_NOTIFICATION_ENTERROOM"
// Balances changed after a recharge; no object.
#define KX_NOTI_RICH_CHANGE "KX_NOTI_RICH_CHANGE"
// A signed-out viewer tried something that needs a user; the room shows its login popup.
#define KX_NOTIFICATION_USER_NEED_LOGIN "KX_NOTIFICATION_USER_NEED_LOGIN"
// A viewer without a bound phone tried to chat; the room shows its bind-phone popup.
#define KX_NOTI_PLAYER_NEED_BINDMOBILE "KX_NOTI_PLAYER_NEED_BINDMOBILE"
// The room's chat login succeeded.
#define KX_NOTIFICATION_PLAYER_LOGIN_CHAT "KX_NOTIFICATION_PLAYER_LOGIN_CHAT"
// Reachability changed; userInfo {"reachable": bool, "wifi": bool}. The room reloads when
// "wifi" turns true.
#define KX_NOTIFICATION_NETWORK_CHANGED "KX_NOTIFICATION_NETWORK_CHANGED"
