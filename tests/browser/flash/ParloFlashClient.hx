// A small Flash client of the XML socket protocol, as content run by Ruffle
// in a web page uses it: logs in, joins the lobby, answers the first room
// message it receives with one of its own, then sets the lobby's topic.
// Host, port and nickname come from the page's flashvars.
import flash.events.DataEvent;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.SecurityErrorEvent;
import flash.net.XMLSocket;

class ParloFlashClient {
  static var socket:XMLSocket;
  static var nick:String;
  static var answered = false;

  static function main() {
    var params = flash.Lib.current.loaderInfo.parameters;
    var host:String = params.host != null ? params.host : "127.0.0.1";
    var port:Int = params.port != null ? Std.parseInt(params.port) : 9339;
    nick = params.nick != null ? params.nick : "flashy";
    socket = new XMLSocket();
    socket.addEventListener(Event.CONNECT, function(_) {
      trace("parlo: connected");
      send('<login nickName="' + nick + '" domainName="demo" domainPassword="demo" sid="1"/>');
    });
    socket.addEventListener(DataEvent.DATA, function(e:DataEvent) onMessage(e.data));
    socket.addEventListener(Event.CLOSE, function(_) trace("parlo: closed"));
    socket.addEventListener(IOErrorEvent.IO_ERROR, function(e) trace("parlo: io error " + e));
    socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e) trace("parlo: security error " + e));
    trace("parlo: connecting to " + host + ":" + port);
    socket.connect(host, port);
  }

  static function send(body:String) {
    trace("parlo: >> " + body);
    socket.send("<protocol>" + body + "</protocol>");
  }

  static function onMessage(text:String) {
    trace("parlo: << " + text);
    var xml = Xml.parse(text).firstElement();
    var node = xml != null ? xml.firstElement() : null;
    if (node == null) return;
    var action = node.get("action");
    if (node.nodeName == "response" && action == "login" && node.get("errorCode") == "0") {
      send('<roomLogin room="lobby" password="" sid="2"/>');
    } else if (node.nodeName == "received" && action == "roomMsg" && !answered) {
      answered = true;
      var data = node.firstElement();
      var said = data != null && data.firstChild() != null ? data.firstChild().nodeValue : "";
      send('<roomMsg sid="3"><data>' + nick + ' heard: ' + said + '</data></roomMsg>');
      send('<setVariable sid="4" name="topic"><data>set by ' + nick + '</data></setVariable>');
    }
  }
}
