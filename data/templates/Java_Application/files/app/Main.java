package app;

/**
 * Entry point of the application: greets every name given on the command line, or the world.
 * Run it as app.Main from the project folder, or build a jar: its manifest names this class.
 */
public class Main {
    public static void main(String[] args) {
        Greeter greeter = new Greeter("Hello");
        if (args.length == 0) {
            System.out.println(greeter.greet("world"));
            return;
        }
        for (String name : args) {
            System.out.println(greeter.greet(name));
        }
        System.out.println("Names greeted: " + greeter.getCount());
    }
}
