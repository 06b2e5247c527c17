// Stand-in for the server inspector until it is merged: its interface only.
import QtQuick

Item {
    signal save_requested(int id, string address, string port, string username, string password, string resolution, bool clipboard, bool audio, string security_protocol, string quality)
    signal connect_requested(int id, string address, string port, string username, string password, string resolution, bool clipboard, bool audio, string security_protocol, string quality)
}
